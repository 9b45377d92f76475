#pragma once
// What the window is busy with, as a gate: a command that starts takes a token for its work, and the
// gate opens again for that work when the last copy of the token goes, whichever road the command ended
// by. The copies travel with the command's steps, so a step that starts no next one ends the command by
// returning; nobody has to remember to open the gate.
//
// One long command runs at a time: Find, Add, Collect or a change of the cabinets file. The update's
// check or download runs beside them, one at a time itself. The window's controls follow the gate.
#include <QObject>

#include <memory>
#include <optional>

namespace hm::ui {

class BusyGate : public QObject {
    Q_OBJECT

public:
    enum class Work { Find, Add, Collect, CabinetsChange, Update };

    class Token {
    public:
        Token() = default;
        explicit operator bool() const noexcept { return hold_ != nullptr; }

    private:
        friend class BusyGate;
        struct Hold;
        explicit Token(std::shared_ptr<Hold> hold) : hold_(std::move(hold)) {}
        std::shared_ptr<Hold> hold_;
    };

    explicit BusyGate(QObject* parent = nullptr);
    ~BusyGate() override;

    // A long command runs (the busy flag).
    bool IsBusy() const noexcept { return running_.has_value(); }
    // The long command that runs, if one does.
    std::optional<Work> Running() const noexcept { return running_; }
    bool Updating() const noexcept { return updating_; }
    // A token when the gate is open for that work, an empty one while other work holds it: another long
    // command for a long command, another update run for an update. UI thread only.
    Token TryTake(Work work);

signals:
    // Every control tied to the gate follows this one signal.
    void Changed();

private:
    void Release(Work work);

    std::optional<Work> running_;
    bool updating_ = false;
};

}  // namespace hm::ui
