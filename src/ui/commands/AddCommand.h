#pragma once
// "Добавить" of the command row: writes the chosen GTINs into the cards. The bodies go out in batches,
// the marketplace gets a minute to apply them, and what did not arrive is explained from its card error
// list; a vendor code with a space at its edge, which makes the marketplace refuse a whole product
// group, is repaired once by the program itself.
#include <exception>
#include <optional>
#include <string>

#include "ui/commands/Command.h"

namespace hm::ui {

class AddCommand : public Command {
    Q_OBJECT

public:
    AddCommand(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window);

    void BtnAdd_Click();

private:
    // The run's steps, in the order the click lists them; each says whether the run goes on.
    struct Run;
    void Prepare(Run& run);
    Next BuildBodies(Run& run);
    Next CheckBodies(Run& run);
    void StartSending(Run& run);
    Next BatchAnswered(Run& run);
    Next Checked(Run& run);
    Next Examine(Run& run);
    void Repair(Run& run);
    Next RepairAnswered(Run& run);
    Next Repaired(Run& run);
    void Reexamine(Run& run);
    // The last step of a run that did not get every GTIN in place.
    void Report(Run& run);
    // Takes the next batch to send, announcing it; false when every batch has gone.
    bool NextBatch(Run& run);
    // The log's line on the outcome of the batch just answered, and the one naming the batches never sent.
    void LogBatch(Run& run, const std::string& outcome);
    void LogUnsent(Run& run);
    // The sentence on the log's lines this run lost, empty when none was lost.
    std::string LostLines(const Run& run) const;
    // The run's last status, with what the log lost.
    void End(Run& run, std::string text, std::optional<bool> ok);
    // The run's one failure road.
    void Failed(Run& run, const std::exception_ptr& error);
};

}  // namespace hm::ui
