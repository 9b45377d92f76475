#include "common/Clock.h"

#include <atomic>
#include <condition_variable>
#include <ctime>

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

VirtualClock::VirtualClock(TimePoint start) : now_(start) {}

TimePoint VirtualClock::Now() {
    std::lock_guard lock(mu_);
    return now_;
}

bool VirtualClock::SleepFor(Duration d, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    std::lock_guard lock(mu_);
    waits_.push_back(d);
    if (d > Duration::zero()) now_ += std::chrono::duration_cast<TimePoint::duration>(d);
    return true;
}

void VirtualClock::Advance(Duration d) {
    std::lock_guard lock(mu_);
    now_ += std::chrono::duration_cast<TimePoint::duration>(d);
}

std::vector<Duration> VirtualClock::Waits() const {
    std::lock_guard lock(mu_);
    return waits_;
}

void VirtualClock::ClearWaits() {
    std::lock_guard lock(mu_);
    waits_.clear();
}

namespace Clock {

TimePoint Now() {
    return g_clock.load()->Now();
}

bool SleepFor(Duration d, std::stop_token stop) {
    return g_clock.load()->SleepFor(d, std::move(stop));
}

void Install(ClockSource* source) {
    g_clock.store(source ? source : &g_system);
}

// std::localtime and std::gmtime share one static buffer: the lock makes them safe to call from any
// thread while staying portable.
static std::mutex g_tmMutex;

std::string FormatLocal(TimePoint t, const std::string& pattern) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::lock_guard lock(g_tmMutex);
    return Format(*std::localtime(&tt), pattern);
}

std::chrono::year_month_day LocalDate(TimePoint t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::lock_guard lock(g_tmMutex);
    const std::tm* tm = std::localtime(&tt);
    // A time the system cannot convert falls back to the UTC date, which is a day off at most.
    if (!tm) return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(t));
    return std::chrono::year{tm->tm_year + 1900} / (tm->tm_mon + 1) / tm->tm_mday;
}

std::string FormatUtc(TimePoint t, const std::string& pattern) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::lock_guard lock(g_tmMutex);
    return Format(*std::gmtime(&tt), pattern);
}

}  // namespace Clock
}  // namespace hm
