#pragma once
// The tests' clock: it never sleeps. Each wait moves its time forward at once and is recorded, so a test
// of a 60 s pause takes no time and can say which waits were made. Installed through the program's clock
// seam (Clock::Install); the program itself only ever runs on the system clock.
#include <chrono>
#include <mutex>
#include <stop_token>
#include <vector>

#include "common/Clock.h"

namespace hm {

class VirtualClock : public ClockSource {
public:
    explicit VirtualClock(TimePoint start = TimePoint(std::chrono::seconds(1'767'225'600)))  // 2026-01-01Z
        : now_(start) {}

    TimePoint Now() override {
        std::lock_guard lock(mu_);
        return now_;
    }
    bool SleepFor(Duration d, std::stop_token stop) override {
        if (stop.stop_requested()) return false;
        std::lock_guard lock(mu_);
        waits_.push_back(d);
        if (d > Duration::zero()) now_ += std::chrono::duration_cast<TimePoint::duration>(d);
        return true;
    }
    void Advance(Duration d) {
        std::lock_guard lock(mu_);
        now_ += std::chrono::duration_cast<TimePoint::duration>(d);
    }
    std::vector<Duration> Waits() const {
        std::lock_guard lock(mu_);
        return waits_;
    }
    void ClearWaits() {
        std::lock_guard lock(mu_);
        waits_.clear();
    }

private:
    mutable std::mutex mu_;
    TimePoint now_;
    std::vector<Duration> waits_;
};

// Installs a virtual clock for the life of the object.
class ScopedVirtualClock {
public:
    ScopedVirtualClock() { Clock::Install(&clock_); }
    ~ScopedVirtualClock() { Clock::Install(nullptr); }
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
    // Installs the clock again, at the time it shows: the program begins a new time line, so no pacing
    // gate waits for a call of a case before (each case of a table starts as a fresh process would).
    void Reinstall() { Clock::Install(&clock_); }
    VirtualClock& operator*() { return clock_; }
    VirtualClock* operator->() { return &clock_; }

private:
    VirtualClock clock_;
};

}  // namespace hm
