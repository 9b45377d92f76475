#pragma once
// The busy flag of the long commands as a gate: a command that starts takes a token, and the gate
// opens again when the last copy of that token goes, whichever road the command ended by. The copies
// travel with the command's steps, so a step that starts no next one ends the command by returning;
// nobody has to remember to open the gate.
#include <QObject>

#include <memory>

namespace hm::ui {

class BusyGate : public QObject {
    Q_OBJECT

public:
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

    bool IsBusy() const noexcept { return busy_; }
    // A token when the gate is open, an empty one while another command holds it. UI thread only.
    Token TryTake();

signals:
    // Every control tied to the flag follows this one signal.
    void BusyChanged(bool busy);

private:
    void Release();

    bool busy_ = false;
};

}  // namespace hm::ui
