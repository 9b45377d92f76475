#pragma once
// "Найти": the cards, the excise report (cached or fresh) and the two mark tables, read one after
// another off the UI thread, merged into one result row per barcode on it.
#include <QString>

#include <exception>

#include "ui/commands/Command.h"

namespace hm::ui {

class FindCommand : public Command {
    Q_OBJECT

public:
    FindCommand(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window);

    void BtnFind_Click();

signals:
    // The excise report was fetched and cached anew; savedAt is the cache's time as shown, empty when
    // the cache cannot be read back.
    void ReportSaved(const QString& savedAt);

private:
    struct Run;
    // The run's one failure road. A mark table that could not be read ends the run red, without a
    // result of its own; the grid gets back the saved result that the run cleared from it, and the
    // saved file stays as it was.
    void Failed(Run& run, const std::exception_ptr& error);
};

}  // namespace hm::ui
