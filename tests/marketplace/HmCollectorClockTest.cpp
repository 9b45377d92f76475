// A computer whose clock runs ahead of WB's: the collector asks for windows and months WB has not
// reached, so the collection says so, from the time WB's answers state, instead of ending as if there
// were nothing to collect.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/Error.h"
#include "marketplace/CollectorFixture.h"

namespace hm::test {
namespace {

using namespace std::chrono_literals;
namespace chr = std::chrono;

constexpr const char* kOrders = "/api/v3/orders";
constexpr const char* kArchive = "/api/marketplace/v3/fbs/orders/archive";

class CollectorClockTest : public CollectorTest {
protected:
    void SetUp() override {
        CollectorTest::SetUp();
        ServeNoOrders();
    }

    // A seller with no orders at all, or a clock so far ahead that WB has none for the dates asked.
    void ServeNoOrders() {
        standIn.SetDefault("GET", kOrders, StandInAnswer::Json(Page("[]")));
        standIn.SetDefault("GET", kArchive, StandInAnswer::Json(Page("[]", "0")));
    }

    // The feed and the archive as the collect command runs them, then what the collector says of the
    // clock: the failure's text, or nothing.
    std::optional<std::string> Collect(HmCollector& run) {
        EXPECT_EQ(run.CollectFeedAsync(*db).get(), 0);
        EXPECT_EQ(run.CollectArchiveAsync(*db).get(), 0);
        try {
            run.CheckClock();
            return std::nullopt;
        } catch (const WbError& e) {
            return e.what();
        }
    }
};

TEST_F(CollectorClockTest, MoreThanADayAheadOfWbsClockTheCollectionFailsNamingBothDates) {
    // The computer's clock: 15 January 2028, noon UTC.
    SetToday(chr::sys_days(chr::year(2028) / 1 / 15));
    const TimePoint wbNow = chr::sys_days(chr::year(2026) / 1 / 1) + 12h;
    struct Case {
        const char* name;
        std::optional<Duration> behind;  // how far WB's clock is behind this computer's; none: no Date
        bool fails;
    };
    const std::vector<Case> cases = {
        {"WB states no time", std::nullopt, false},
        {"the clock right", Duration::zero(), false},
        {"a few hours ahead, as a wrong time zone makes it", 3h, false},
        {"just under a day ahead", 23h + 59min, false},
        {"a day and a minute ahead", 24h + 1min, true},
        {"two years ahead", start - wbNow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        ServeNoOrders();
        clock.Reinstall();
        standIn.SetServerClockBehind(c.behind);
        // A collector per run, as the collect command makes it: what it heard of the clock is its own.
        HmCollector run{std::string(kToken)};
        EXPECT_EQ(Collect(run).has_value(), c.fails);
    }
}

TEST_F(CollectorClockTest, TwoYearsAheadItAsksOnlyForTheFutureAndSaysSo) {
    SetToday(chr::sys_days(chr::year(2028) / 1 / 15));
    const TimePoint wbNow = chr::sys_days(chr::year(2026) / 1 / 1) + 12h;
    standIn.SetServerClockBehind(start - wbNow);

    const std::optional<std::string> failure = Collect(collector);
    // Every window and month asked for lies after WB's today: WB had nothing to give.
    for (const StandInRequest& r : standIn.Requests("GET", kOrders))
        EXPECT_GT(std::stoll(*r.Param("dateFrom")),
                  chr::duration_cast<chr::seconds>(wbNow.time_since_epoch()).count());
    for (const StandInRequest& r : standIn.Requests("GET", kArchive))
        EXPECT_GE(std::stoi(*r.Param("year")), 2027);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure,
              "Дата на компьютере (" + Clock::FormatLocal(start, "dd.MM.yyyy") + ") впереди даты WB (" +
                  Clock::FormatLocal(wbNow, "dd.MM.yyyy") +
                  "): за даты, которые у WB ещё не наступили, собрать ничего нельзя. Исправьте дату и "
                  "время на компьютере и соберите заново.");
    EXPECT_EQ(Clock::FormatLocal(start, "dd.MM.yyyy"), "15.01.2028");
    EXPECT_EQ(Clock::FormatLocal(wbNow, "dd.MM.yyyy"), "01.01.2026");
}

// One answer whose time fits this computer's clock outweighs any number that do not: a proxy's stale
// copy or a slow answer can make WB look behind, never ahead.
TEST_F(CollectorClockTest, OneAnswerWhoseTimeFitsClearsTheClock) {
    SetToday(chr::sys_days(chr::year(2028) / 1 / 15));
    standIn.SetServerClockBehind(chr::hours(24 * 744));
    standIn.Enqueue("GET", kOrders,
                    StandInAnswer::Json(Page("[]")).Header("Date", "Sat, 15 Jan 2028 12:00:00 GMT"));
    EXPECT_EQ(Collect(collector), std::nullopt);
}

}  // namespace
}  // namespace hm::test
