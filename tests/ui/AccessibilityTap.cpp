#include "AccessibilityTap.h"

#include <QAccessible>

#include <utility>

namespace hm::test {

namespace {

QAccessible::UpdateHandler platform = nullptr;
std::function<void(QAccessibleEvent*)> watcher;

// On to where the event would have gone without the tap: the handler that was there before, else the
// toolkit's own road to the platform, taken with every handler out of the way for this one event. A
// table's model change is not sent again: the toolkit has applied it to the table before any handler.
void Tap(QAccessibleEvent* event) {
    if (watcher) watcher(event);
    if (platform) {
        platform(event);
        return;
    }
    if (event->type() == QAccessible::TableModelChanged) return;
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}

}  // namespace

void InstallAccessibilityTap() {
    static const bool installed = [] {
        platform = QAccessible::installUpdateHandler(&Tap);
        return true;
    }();
    (void)installed;
}

void WatchAccessibilityEvents(std::function<void(QAccessibleEvent*)> w) {
    watcher = std::move(w);
}

}  // namespace hm::test
