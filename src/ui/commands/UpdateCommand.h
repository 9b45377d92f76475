#pragma once
// "Обновить": asks the maker's manifest for a newer release, asks the user, then downloads the installer,
// checks its digest, starts it and closes the program so the installer can replace it.
#include <exception>
#include <functional>
#include <memory>

#include "ui/commands/Command.h"

namespace hm::ui {

class UpdateCommand : public Command {
    Q_OBJECT

public:
    UpdateCommand(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window);

    void BtnUpdate_Click();

    // How the program ends once the installer runs: the application's event loops all stop with the
    // code, so no window can keep it open. Tests put a recorder here and the test process goes on.
    std::function<void(int)> Quit = &UpdateCommand::ExitApplication;

private:
    struct Run;  // the manifest of one run; it lives only as long as the run
    void Ask(const std::shared_ptr<Run>& run);
    void Download(const std::shared_ptr<Run>& run);
    void Failed(const std::exception_ptr& error);
    static void ExitApplication(int code);
};

}  // namespace hm::ui
