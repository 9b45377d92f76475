#pragma once
// "Собрать ленту и архив": the feed and then the archive of complete FBS orders into the cabinet's
// order-mark database, on one background step and one connection.
#include <exception>

#include "storage/HmCabinet.h"
#include "ui/commands/Command.h"

namespace hm::ui {

class CollectCommand : public Command {
    Q_OBJECT

public:
    CollectCommand(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window);

    void BtnCollect_Click();

signals:
    // The cabinet's database exists now.
    void Collected(const HmCabinet& cabinet);

private:
    struct Run;
    // The run's one failure road.
    void Failed(Run& run, const std::exception_ptr& error);
};

}  // namespace hm::ui
