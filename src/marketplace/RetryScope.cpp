#include "marketplace/RetryScope.h"

namespace hm::WbApi {

namespace {

thread_local RetryObserver t_observer;

}  // namespace

RetryScope::RetryScope(RetryObserver observer) : previous_(std::exchange(t_observer, std::move(observer))) {}

RetryScope::~RetryScope() {
    t_observer = std::move(previous_);
}

RetryObserver CurrentRetryObserver() {
    return t_observer;
}

void NotifyRetry(const RetryNotice& notice) {
    if (!t_observer) return;
    try {
        t_observer(notice);
    } catch (...) {
        // Only a word to the user: a request never fails for it.
    }
}

}  // namespace hm::WbApi
