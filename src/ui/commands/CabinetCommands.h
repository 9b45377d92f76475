#pragma once
// The cabinet row: filling the cabinet box, what choosing a cabinet does, and the add, edit and delete
// commands with their dialogs. The row's controls are the window's; they follow the signals below.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "storage/HmCabinet.h"
#include "storage/HmStore.h"
#include "ui/commands/BusyGate.h"
#include "ui/commands/Command.h"

namespace hm::ui {

class CabinetCommands : public Command {
    Q_OBJECT

public:
    CabinetCommands(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window);

    // Re-reads the cabinets and selects the first one of that name, else the first one.
    void LoadCabinets(const std::optional<std::string>& name = std::nullopt);
    void CabBox_SelectionChanged(int index);
    void BtnAddCab_Click();
    void BtnEditCab_Click();
    void BtnDelCab_Click();
    void ShowCabinetFacts(const HmCabinet& cabinet);
    // The excise cache's time (ExciseStore::SavedAt's text, empty for none) in the header.
    void ShowReportTime(const QString& savedAt);

signals:
    // The box shows these labels with that one chosen, without the selection handling.
    void ListShown(const QStringList& labels, int index);
    // The box goes back to the current cabinet, without the selection handling.
    void SelectionRefused(int index);
    void FactsShown(const QString& text);
    void ReportShown(const QString& text);
    // The current cabinet has changed, or there is none now.
    void ChoiceChanged();
    // The user deleted the last cabinet: only a new one can be made now.
    void LastCabinetDeleted();

private:
    void SelectCabinet(int index);
    // Runs the store's change off the UI thread behind the busy gate, the status bar saying so while it
    // waits for another program. Then, on the UI thread: done() when it changed the file; a failure's
    // message after `failure` in red, the window as it was; a cabinet (`name`) that the file no longer
    // lists is said to be deleted in red, and the box shows the file's list.
    void ChangeCabinets(const std::string& name, std::function<bool(const HmStore::Waiting&)> change,
                        std::string failure, std::function<void()> done);
    // A change that keeps a cabinet named `chosen`: the list is shown with it chosen and
    // "Кабинет «chosen»" + said in green.
    void SaveCabinets(const std::string& name, std::function<bool(const HmStore::Waiting&)> change,
                      std::string chosen, const char* said);
    void RestoreFindResult(const HmCabinet& cabinet);

    std::uint64_t selections_ = 0;   // a restore read for an earlier choice of cabinet is dropped
    std::uint64_t reportTimes_ = 0;  // a report time read before a newer one was shown is dropped
};

}  // namespace hm::ui
