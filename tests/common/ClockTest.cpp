// Calendar conversions over every year a stored text can name, whatever the system converts itself.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/Clock.h"

namespace hm::test {
namespace {

using namespace std::chrono;

TEST(Clock, UtcTextsCoverTheWholeRangeOfTheTimePoint) {
    struct Case {
        sys_seconds at;
        const char* text;
    };
    const Case cases[] = {
        {sys_days{1969y / 12 / 31} + 23h + 59min + 59s, "31.12.1969 23:59:59"},
        {sys_days{1970y / 1 / 1}, "01.01.1970 00:00:00"},
        {sys_days{1900y / 3 / 1} + 12h, "01.03.1900 12:00:00"},
        {sys_days{2024y / 2 / 29} + 6h + 7min + 8s, "29.02.2024 06:07:08"},
        {sys_days{2262y / 4 / 11}, "11.04.2262 00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Clock::FormatUtc(TimePoint(c.at), "dd.MM.yyyy HH:mm:ss"), c.text) << c.text;
}

// A wall-clock time read into a moment and shown again is the same text, in whatever zone the machine
// is, for years the system does not convert itself too (Windows: before 1970, after 3000).
TEST(Clock, LocalTimesRoundTripFromTheFirstToTheLastYear) {
    for (const year y : {1601y, 1900y, 1969y, 2026y, 2300y, 3001y, 9999y}) {
        const local_seconds wall = local_days{y / 7 / 15} + 12h + 34min + 56s;
        const auto at = Clock::FromLocal(wall);
        ASSERT_TRUE(at) << static_cast<int>(y);
        const std::string expected = "15.07." + std::to_string(static_cast<int>(y)) + " 12:34:56";
        EXPECT_EQ(Clock::FormatLocal(*at, "dd.MM.yyyy HH:mm:ss"), expected);
    }
}

}  // namespace
}  // namespace hm::test
