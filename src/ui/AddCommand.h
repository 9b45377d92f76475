#pragma once
// "Добавить" of the command row: writes the chosen GTINs into the cards. The bodies go out in batches,
// the marketplace gets a minute to apply them, and what did not arrive is explained from its card error
// list; a vendor code with a space at its edge, which makes the marketplace refuse a whole product
// group, is repaired once by the program itself.
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "ui/Command.h"

namespace hm::ui {

class AddCommand : public Command {
    Q_OBJECT

public:
    AddCommand(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window);

    void BtnAdd_Click();

private:
    // Each step ends by starting the next one, in the background when it talks to the marketplace, waits
    // or writes the log line by line, in a later turn of the event loop when the window must answer in
    // between; a step that starts none ends the command.
    struct Run;
    using AddStep = void (AddCommand::*)(const std::shared_ptr<Run>& run);
    void Prepare(const std::shared_ptr<Run>& run);
    void BuildBodies(const std::shared_ptr<Run>& run);
    void LogPlan(const std::shared_ptr<Run>& run);
    void StartSending(const std::shared_ptr<Run>& run);
    void SendBatch(const std::shared_ptr<Run>& run);
    // Waits for the marketplace to apply what was sent, counts the pairs that arrived, then goes on.
    void Recount(const std::shared_ptr<Run>& run, AddStep next);
    void ReadRefusals(const std::shared_ptr<Run>& run, AddStep next);
    void Checked(const std::shared_ptr<Run>& run);
    void Examine(const std::shared_ptr<Run>& run);
    void Repair(const std::shared_ptr<Run>& run);
    void Repaired(const std::shared_ptr<Run>& run);
    void Reexamine(const std::shared_ptr<Run>& run);
    void Report(const std::shared_ptr<Run>& run);
    // The log's line on the outcome of the batch just answered, and the one naming the batches never sent.
    void LogBatch(const std::shared_ptr<Run>& run, const std::string& outcome);
    void LogUnsent(const std::shared_ptr<Run>& run);
    // The sentence on the log's lines this run lost, empty when none was lost.
    std::string LostLines(const std::shared_ptr<Run>& run) const;
    // The run's last status, with what the log lost.
    void End(const std::shared_ptr<Run>& run, std::string text, std::optional<bool> ok);
    void Failed(const std::shared_ptr<Run>& run, const std::exception_ptr& error);
    // The step in a later turn of the event loop, so that the window answers in between.
    void Later(const std::shared_ptr<Run>& run, AddStep step);
};

}  // namespace hm::ui
