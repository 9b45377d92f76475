#pragma once
// The one clock of the program. Every "now" and every wait (pacing gates, retries, back-offs, pauses)
// goes through it, so tests can install a clock of their own (one that advances at once and records each
// wait); the program runs on the system clock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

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

namespace Clock {

TimePoint Now();
bool SleepFor(Duration d, std::stop_token stop = {});
// Installs a clock for the whole process (tests); nullptr restores the system clock. Every install, the
// same clock's again too, begins a new time line: a moment taken before it (a pacing gate's last call)
// says nothing about the new clock's now.
void Install(ClockSource* source);
// How many installs there have been: a moment is comparable with Now() only while this stays the same.
std::uint64_t Installs() noexcept;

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

}  // namespace hm
