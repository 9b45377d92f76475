#pragma once
// The one clock of the program. Every "now" and every wait (pacing gates, retries, back-offs, pauses)
// goes through it, so tests can install a virtual clock that advances at once and records each wait.
#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace hm {

using TimePoint = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual TimePoint Now() = 0;
    // Waits for the duration or until a stop is requested; false when the wait was cancelled.
    virtual bool SleepFor(Duration d, std::stop_token stop) = 0;
};

// A clock that never sleeps: each wait moves its time forward at once and is recorded.
class VirtualClock : public ClockSource {
public:
    explicit VirtualClock(TimePoint start = TimePoint(std::chrono::seconds(1'767'225'600)));  // 2026-01-01Z
    TimePoint Now() override;
    bool SleepFor(Duration d, std::stop_token stop) override;
    void Advance(Duration d);
    std::vector<Duration> Waits() const;
    void ClearWaits();

private:
    mutable std::mutex mu_;
    TimePoint now_;
    std::vector<Duration> waits_;
};

namespace Clock {

TimePoint Now();
bool SleepFor(Duration d, std::stop_token stop = {});
// Installs a clock for the whole process (tests); nullptr restores the system clock.
void Install(ClockSource* source);

// Formats a time in the machine's local time zone. Patterns use dd, MM, yyyy, HH, mm, ss, as the
// program's stored texts do ("dd.MM.yyyy HH:mm:ss").
std::string FormatLocal(TimePoint t, const std::string& pattern);
// The same for a time in whole seconds, whose range spans every year a stored text can name (TimePoint's
// nanoseconds end in 2262). Throws std::range_error for a time the system cannot convert.
std::string FormatLocal(std::chrono::sys_seconds t, const std::string& pattern);
// The moment a wall-clock time of the machine's local time zone names, worked out from the zone's offset
// at that time. Nothing when the system cannot convert it.
std::optional<std::chrono::sys_seconds> FromLocal(std::chrono::local_seconds t);
std::string FormatUtc(TimePoint t, const std::string& pattern);
// The calendar date of a time in the machine's local time zone.
std::chrono::year_month_day LocalDate(TimePoint t);

}  // namespace Clock

// Installs a virtual clock for the life of the object (tests).
class ScopedVirtualClock {
public:
    ScopedVirtualClock() { Clock::Install(&clock_); }
    ~ScopedVirtualClock() { Clock::Install(nullptr); }
    VirtualClock& operator*() { return clock_; }
    VirtualClock* operator->() { return &clock_; }

private:
    VirtualClock clock_;
};

}  // namespace hm
