/*
 * Keeps a process-wide registry of live ClockWatch objects and hands each of them every clock
 * reading taken from a marketplace answer. A reading pairs the date the answer states with the
 * local time at receipt. Each watch keeps only the reading with the least Ahead().
 */
#include <algorithm>
#include <vector>

#include "marketplace/WbApi.h"
#include "marketplace/WbApiCore.h"

namespace hm::WbApi {

namespace {

// A watch adds itself here on construction and removes itself on destruction, so HearClock reaches
// only watches that are still alive.
struct Watches {
    std::mutex mu;
    std::vector<ClockWatch*> alive;
};

Watches& TheWatches() {
    // Kept for the life of the process: calls still running on their threads at exit may touch it.
    static auto* watches = new Watches;
    return *watches;
}

}  // namespace

ClockWatch::ClockWatch() {
    Watches& w = TheWatches();
    std::lock_guard lock(w.mu);
    w.alive.push_back(this);
}

ClockWatch::~ClockWatch() {
    Watches& w = TheWatches();
    std::lock_guard lock(w.mu);
    std::erase(w.alive, this);
}

std::optional<ClockReading> ClockWatch::LeastAhead() const {
    std::lock_guard lock(mu_);
    return least_;
}

void ClockWatch::Hear(const ClockReading& reading) {
    std::lock_guard lock(mu_);
    // The first reading is always kept because nothing is held yet; after that a reading replaces
    // the held one only when strictly less ahead.
    if (!least_ || reading.Ahead() < least_->Ahead()) least_ = reading;
}

namespace Core {

void HearClock(const HttpResponse& response) {
    const std::optional<std::chrono::sys_seconds> wb = response.Date();
    if (!wb) return;
    const ClockReading reading{*wb, Clock::Now()};
    Watches& w = TheWatches();
    std::lock_guard lock(w.mu);
    // The registry lock stays held while Hear runs, and a watch's destructor takes the same lock,
    // so a watch cannot be destroyed while a reading is being delivered to it.
    for (ClockWatch* watch : w.alive)
        watch->Hear(reading);
}

}  // namespace Core

}  // namespace hm::WbApi
