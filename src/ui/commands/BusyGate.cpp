/*
 * Hands out tokens whose shared Hold reopens the gate for its work when the last copy is
 * destroyed: TryTake marks the work taken and emits Changed, and the Hold's destructor calls
 * Release, which clears the mark and emits Changed again.
 */
#include "ui/commands/BusyGate.h"

#include <QPointer>

#include "ui/commands/Leftovers.h"

namespace hm::ui {

struct BusyGate::Token::Hold {
    QPointer<BusyGate> gate;
    Work work;
    Hold(BusyGate* g, Work w) : gate(g), work(w) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // A command may outlive the window that made the gate: its last step then opens nothing.
    ~Hold() {
        if (gate) gate->Release(work);
    }
};

BusyGate::BusyGate(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("BusyGate"));
}

BusyGate::~BusyGate() = default;

BusyGate::Token BusyGate::TryTake(Work work) {
    // An update checks only updating_ and a long command only running_, so one of each can hold
    // the gate at once.
    if (work == Work::Update ? updating_ : IsBusy()) return {};
    if (work == Work::Update)
        updating_ = true;
    else
        running_ = work;
    emit Changed();
    return Token(std::make_shared<Token::Hold>(this, work));
}

void BusyGate::Release(Work work) {
    if (work == Work::Update) {
        updating_ = false;
    } else {
        running_.reset();
        // Only a long command's end reaches Leftovers; an update's does not.
        Leftovers::CommandEnded();
    }
    emit Changed();
}

}  // namespace hm::ui
