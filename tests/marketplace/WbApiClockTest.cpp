// What the marketplace's answers tell of its clock: the Date header of each answer reaches every watch
// alive, which keeps the answer by which this computer's clock ran least ahead.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "marketplace/MarketplaceFixture.h"

namespace hm::test {
namespace {

using std::chrono::sys_days;

class WbApiClockTest : public MarketplaceTest {
protected:
    WbApi::Answer Post() {
        return WbApi::RequestAsync(standIn.ApiUrl(Api::Content), "POST", "/x", "{}", std::string(kToken),
                                   WbApi::Gate::Content, 0.7)
            .get();
    }
};

TEST_F(WbApiClockTest, AWatchKeepsTheAnswerByWhichTheClockRanLeastAhead) {
    // The virtual clock stands at 2026-01-01 00:00:00Z.
    WbApi::ClockWatch watch;
    EXPECT_FALSE(watch.LeastAhead());
    standIn.Enqueue("POST", "/x", StandInAnswer::Json("{}").Header("Date", "Tue, 30 Dec 2025 00:00:00 GMT"));
    // An answer that is retried tells of the clock as well.
    standIn.Enqueue("POST", "/x", StandInAnswer::Status(500).Header("Date", "Wed, 31 Dec 2025 23:00:00 GMT"));
    standIn.Enqueue("POST", "/x", StandInAnswer::Json("{}"));
    standIn.Enqueue("POST", "/x", StandInAnswer::Json("{}").Header("Date", "31.12.2025 23:30"));
    for (int i = 0; i < 3; ++i)
        Post();

    const auto least = watch.LeastAhead();
    ASSERT_TRUE(least);
    EXPECT_EQ(least->wb, sys_days(std::chrono::year(2025) / 12 / 31) + std::chrono::hours(23));
    // The second request waited out the gate's 0.7 s.
    EXPECT_EQ(least->local, start + Secs(0.7));
    EXPECT_EQ(least->Ahead(), std::chrono::hours(1) + Secs(0.7));

    // A watch hears only what comes while it lives.
    WbApi::ClockWatch late;
    EXPECT_FALSE(late.LeastAhead());
    standIn.Enqueue("POST", "/x", StandInAnswer::Json("{}").Header("Date", "Thu, 01 Jan 2026 00:00:10 GMT"));
    Post();
    ASSERT_TRUE(late.LeastAhead());
    // A clock behind WB's is ahead by less than nothing.
    EXPECT_LT(late.LeastAhead()->Ahead(), Duration::zero());
    EXPECT_EQ(watch.LeastAhead()->wb, late.LeastAhead()->wb);
}

}  // namespace
}  // namespace hm::test
