#include "common/Clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "platform/Platform.h"

namespace hm {

namespace {

class SystemClock : public ClockSource {
public:
    TimePoint Now() override { return std::chrono::system_clock::now(); }
    bool SleepFor(Duration d, std::stop_token stop) override {
        if (d <= Duration::zero()) return !stop.stop_requested();
        std::mutex mu;
        std::condition_variable_any cv;
        std::unique_lock lock(mu);
        // Returns true when the stop was requested before the time ran out.
        const bool stopped = cv.wait_for(lock, stop, d, [] { return false; });
        return !stopped && !stop.stop_requested();
    }
};

SystemClock g_system;
std::atomic<ClockSource*> g_clock{&g_system};
std::atomic<std::uint64_t> g_installs{0};

std::string Format(const std::tm& tm, const std::string& pattern) {
    std::string out;
    auto two = [&](int v) {
        out += static_cast<char>('0' + v / 10 % 10);
        out += static_cast<char>('0' + v % 10);
    };
    for (std::size_t i = 0; i < pattern.size();) {
        auto at = [&](const char* token) {
            return pattern.compare(i, std::char_traits<char>::length(token), token) == 0;
        };
        if (at("yyyy")) {
            const int y = tm.tm_year + 1900;
            two(y / 100);
            two(y % 100);
            i += 4;
        } else if (at("MM")) {
            two(tm.tm_mon + 1);
            i += 2;
        } else if (at("dd")) {
            two(tm.tm_mday);
            i += 2;
        } else if (at("HH")) {
            two(tm.tm_hour);
            i += 2;
        } else if (at("mm")) {
            two(tm.tm_min);
            i += 2;
        } else if (at("ss")) {
            two(tm.tm_sec);
            i += 2;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

}  // namespace

namespace Clock {

TimePoint Now() {
    return g_clock.load()->Now();
}

bool SleepFor(Duration d, std::stop_token stop) {
    return g_clock.load()->SleepFor(d, std::move(stop));
}

void Install(ClockSource* source) {
    g_clock.store(source ? source : &g_system);
    g_installs.fetch_add(1);
}

std::uint64_t Installs() noexcept {
    return g_installs.load();
}

// The local wall-clock fields of a moment, through the system's thread-safe conversion. A moment
// outside what the system converts (Windows: 1970 to 3000) is converted 400·k years away and given its
// years back: the Gregorian calendar repeats every 400 years, weekdays included, so the zone's present
// rules apply to it, as they do to any far date. Nothing only when even that fails.
static std::optional<std::tm> LocalFields(std::chrono::sys_seconds t) {
    using namespace std::chrono;
    std::tm tm{};
    if (Platform::LocalTime(static_cast<std::time_t>(t.time_since_epoch().count()), tm)) return tm;
    constexpr std::int64_t kCycle = 146'097LL * 86'400;  // 400 Gregorian years in seconds
    const std::int64_t since = t.time_since_epoch().count();
    const std::int64_t cycles = since / kCycle - (since % kCycle < 0 ? 1 : 0);
    const sys_seconds shifted = t - seconds{kCycle * cycles};  // 1970 to 2370
    if (!Platform::LocalTime(static_cast<std::time_t>(shifted.time_since_epoch().count()), tm))
        return std::nullopt;
    tm.tm_year += static_cast<int>(cycles * 400);
    return tm;
}

static std::string FormatLocalTime(std::chrono::sys_seconds t, const std::string& pattern) {
    const std::optional<std::tm> tm = LocalFields(t);
    if (!tm) throw std::range_error("the time is beyond what the system converts to local time");
    return Format(*tm, pattern);
}

std::string FormatLocal(TimePoint t, const std::string& pattern) {
    return FormatLocalTime(std::chrono::floor<std::chrono::seconds>(t), pattern);
}

std::string FormatLocal(std::chrono::sys_seconds t, const std::string& pattern) {
    return FormatLocalTime(t, pattern);
}

// How far the local wall clock is ahead of UTC at the moment t.
static std::optional<std::chrono::seconds> LocalOffsetAt(std::chrono::sys_seconds t) {
    using namespace std::chrono;
    const std::optional<std::tm> tm = LocalFields(t);
    if (!tm) return std::nullopt;
    const sys_days day{year{tm->tm_year + 1900} / (tm->tm_mon + 1) / tm->tm_mday};
    const sys_seconds wall = day + hours{tm->tm_hour} + minutes{tm->tm_min} + seconds{tm->tm_sec};
    return wall - t;
}

std::optional<std::chrono::sys_seconds> FromLocal(std::chrono::local_seconds t) {
    // The offset is looked up at the time read as UTC first, then at the moment that gives; the second
    // look is right unless a change of offset (summer time) lies between the two.
    const std::chrono::sys_seconds asUtc{t.time_since_epoch()};
    const auto first = LocalOffsetAt(asUtc);
    if (!first) return std::nullopt;
    const auto second = LocalOffsetAt(asUtc - *first);
    if (!second) return std::nullopt;
    return asUtc - *second;
}

std::chrono::year_month_day LocalDate(TimePoint t) {
    const std::optional<std::tm> tm = LocalFields(std::chrono::floor<std::chrono::seconds>(t));
    // A time the system cannot convert falls back to the UTC date, which is a day off at most.
    if (!tm) return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(t));
    return std::chrono::year{tm->tm_year + 1900} / (tm->tm_mon + 1) / tm->tm_mday;
}

std::string FormatUtc(TimePoint t, const std::string& pattern) {
    // Calendar arithmetic alone: no system call, no range but the time point's own.
    using namespace std::chrono;
    const sys_seconds s = floor<seconds>(t);
    const sys_days day = floor<days>(s);
    const year_month_day date(day);
    const hh_mm_ss<seconds> time(s - day);
    std::tm tm{};
    tm.tm_year = static_cast<int>(date.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    tm.tm_hour = static_cast<int>(time.hours().count());
    tm.tm_min = static_cast<int>(time.minutes().count());
    tm.tm_sec = static_cast<int>(time.seconds().count());
    return Format(tm, pattern);
}

}  // namespace Clock
}  // namespace hm
