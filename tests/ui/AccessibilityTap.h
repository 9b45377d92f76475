#pragma once
// What the window hands the platform's accessibility layer, seen on its way out: a handler in the
// toolkit's update chain installed before the program's own (the password box guard), so every event
// the guard lets go reaches it last, as the platform would receive it.
#include <functional>

class QAccessibleEvent;

namespace hm::test {

// Once per process, before the first window: the tests' main does it.
void InstallAccessibilityTap();
// Every event on its way to the platform is shown to `watcher` first; an empty watcher ends the watching.
void WatchAccessibilityEvents(std::function<void(QAccessibleEvent*)> watcher);

}  // namespace hm::test
