#include "ui/commands/Leftovers.h"

#include <atomic>

#include "platform/Platform.h"

namespace hm::ui::Leftovers {

void ReturnFreedMemory() {
    static std::atomic<bool> due{false};
    if (due.exchange(true)) return;
    BackgroundPool().start([] {
        // Cleared first: what is freed while the heap is walked gets a walk of its own.
        due.store(false);
        Platform::ReleaseFreedMemory();
    });
}

void CommandEnded() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { ReturnFreedMemory(); }, Qt::QueuedConnection);
}

}  // namespace hm::ui::Leftovers
