#pragma once
// Who hears of a marketplace request that is being tried again. A request that hangs or keeps failing
// may take minutes before it gives up; whoever started it (a window command) installs an observer for
// its thread and says, meanwhile, which attempt the request is on. The asynchronous calls of the client
// and of the collector take the observer of the thread that starts them over to the thread they run on,
// so the observer reaches every request a background step makes, however deep.
#include <functional>
#include <future>
#include <string>
#include <type_traits>
#include <utility>

namespace hm::WbApi {

struct RetryNotice {
    // The attempt about to start (2 to `of`); with `answered`, the attempt that got its answer.
    int attempt = 0;
    int of = 0;
    // Why the last attempt did not do, in a few Russian words ("WB не ответил"); empty with `answered`.
    std::string cause;
    // The request that was tried again has its answer now: the word about the attempts can go.
    bool answered = false;
};

// Called on the thread of the request, before each wait for a next attempt and once when a request that
// was tried again got through. It must not throw.
using RetryObserver = std::function<void(const RetryNotice&)>;

// Installs the observer for the calling thread while the scope lives; the one before it comes back after.
class RetryScope {
public:
    explicit RetryScope(RetryObserver observer);
    ~RetryScope();
    RetryScope(const RetryScope&) = delete;
    RetryScope& operator=(const RetryScope&) = delete;

private:
    RetryObserver previous_;
};

// The calling thread's observer; empty when none is installed.
RetryObserver CurrentRetryObserver();

// Tells the calling thread's observer, when there is one.
void NotifyRetry(const RetryNotice& notice);

// std::async on a thread of its own, under the observer of the thread that calls this.
template <class Fn, class... Args>
auto RunAsync(Fn&& fn, Args&&... args) {
    return std::async(
        std::launch::async,
        [observer = CurrentRetryObserver(), fn = std::forward<Fn>(fn)](auto&&... a) mutable {
            const RetryScope scope(std::move(observer));
            return std::invoke(fn, std::forward<decltype(a)>(a)...);
        },
        std::forward<Args>(args)...);
}

}  // namespace hm::WbApi
