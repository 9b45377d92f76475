#include "ui/BusyGate.h"

#include <QPointer>

#include "ui/Async.h"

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
        // What the command read and built for itself is freed by now, on whichever threads it used. The
        // heap is walked once the steps its end posted have run: the result's save takes its copy of the
        // rows first, and the walk does not hold the heap while the UI thread fills it.
        QMetaObject::invokeMethod(
            this, [] { ReleaseFreedMemoryInBackground(); }, Qt::QueuedConnection);
    }
    emit Changed();
}

}  // namespace hm::ui
