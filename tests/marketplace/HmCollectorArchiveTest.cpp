// The archive: the months it asks for and where it stops, the paging of one month, which orders are
// written, the progress it reports and the failures it lets through.
#include <gtest/gtest.h>

#include <SQLiteCpp/Exception.h>

#include <chrono>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "marketplace/CollectorFixture.h"

namespace hm::test {
namespace {

using namespace std::chrono_literals;
namespace chr = std::chrono;

constexpr const char* kArchive = "/api/marketplace/v3/fbs/orders/archive";

// An order of the archive that is seen but never written.
constexpr const char* kCancelled = R"({"id":1,"stickerId":5,"status":{"supplierStatus":"cancel"}})";

class ArchiveTest : public CollectorTest {
protected:
    // Months as "year-month" in the order asked; each month's pages in the order asked.
    std::vector<std::string> MonthsAsked() const {
        std::vector<std::string> out;
        for (const StandInRequest& r : standIn.Requests("GET", kArchive)) {
            const std::string month = *r.Param("year") + "-" + *r.Param("month");
            if (out.empty() || out.back() != month) out.push_back(month);
        }
        return out;
    }

    // One page of orders for the months listed, an empty page for every other.
    void ServeMonths(std::set<std::string> withOrders,
                     std::string orders = std::string("[") + kCancelled + "]") {
        standIn.SetHandler("GET", kArchive, [withOrders, orders](const StandInRequest& r) {
            const bool any = withOrders.contains(*r.Param("year") + "-" + *r.Param("month"));
            return StandInAnswer::Json(Page(any ? orders : "[]", "0"));
        });
    }

    int Run() {
        return collector
            .CollectArchiveAsync(
                *db,
                [this](std::int32_t months, std::int32_t written) { progress.emplace_back(months, written); })
            .get();
    }

    static std::chrono::milliseconds Total(const std::vector<Duration>& waits) {
        return chr::duration_cast<chr::milliseconds>(
            std::accumulate(waits.begin(), waits.end(), Duration::zero()));
    }

    std::vector<std::pair<std::int32_t, std::int32_t>> progress;
};

TEST_F(ArchiveTest, AsksTheCurrentMonthFirstAndNeverBeforeMarch2023) {
    struct Case {
        chr::sys_days today;
        bool orders;
        std::size_t months;
        std::string first, last;
    };
    const std::vector<Case> cases = {
        {chr::year(2023) / 3 / 31, true, 1, "2023-3", "2023-3"},
        {chr::year(2023) / 3 / 1, false, 1, "2023-3", "2023-3"},
        {chr::year(2023) / 6 / 10, false, 4, "2023-6", "2023-3"},
        {chr::year(2024) / 1 / 1, true, 11, "2024-1", "2023-3"},
        {chr::year(2026) / 1 / 1, true, 35, "2026-1", "2023-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        standIn.Clear();
        progress.clear();
        clock.Reinstall();
        SetToday(c.today);
        std::set<std::string> all;
        for (int y = 2000; y <= 2030; ++y)
            for (int m = 1; m <= 12; ++m)
                all.insert(std::to_string(y) + "-" + std::to_string(m));
        ServeMonths(c.orders ? all : std::set<std::string>{});

        EXPECT_EQ(Run(), 0);
        const std::vector<std::string> asked = MonthsAsked();
        ASSERT_EQ(asked.size(), c.months);
        EXPECT_EQ(asked.front(), c.first);
        EXPECT_EQ(asked.back(), c.last);
        EXPECT_EQ(standIn.RequestCount(), c.months);
        // Counted from 1, once per month looked at.
        ASSERT_EQ(progress.size(), c.months);
        for (std::size_t i = 0; i < progress.size(); ++i)
            EXPECT_EQ(progress[i], std::make_pair(static_cast<std::int32_t>(i + 1), 0));
    }
    EXPECT_EQ(standIn.Requests()[0].query, "year=2026&month=1&next=0&limit=1000");
    EXPECT_EQ(standIn.Requests()[0].Header("Authorization"), "Bearer " + std::string(kBareToken));
}

TEST_F(ArchiveTest, TwelveEmptyMonthsInARowEndTheRun) {
    struct Case {
        const char* name;
        std::set<std::string> withOrders;
        std::size_t months;
        std::chrono::milliseconds waited;  // the month pauses and what the gate adds to them
    };
    const std::vector<Case> cases = {
        // Stops before the thirteenth month, after the twelfth month's pause.
        {"the first twelve empty", {}, 12, 12 * 250ms + 11 * 100ms},
        // Stops at once after the twelfth empty month.
        {"orders in the third month", {"2025-11"}, 15, 14 * 250ms + 14 * 100ms},
        {"orders none of which is complete reset the run", {"2025-2"}, 24, 23 * 250ms + 23 * 100ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        clock->ClearWaits();
        progress.clear();
        lines.clear();
        clock.Reinstall();
        ServeMonths(c.withOrders);

        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(MonthsAsked().size(), c.months);
        EXPECT_EQ(progress.size(), c.months);
        EXPECT_EQ(Total(clock->Waits()), c.waited);
        EXPECT_EQ(lines.back(),
                  "  архив: месяцев проверено " + std::to_string(c.months) + ", записано новых 0");
        EXPECT_TRUE(lines[lines.size() - 2].ends_with(": пусто (12 подряд)"));
    }
    EXPECT_EQ(lines[10], "  архив 2025-03: пусто (11 подряд)");
    EXPECT_EQ(lines[11], "  архив 2025-02: заказов 1");
}

TEST_F(ArchiveTest, PagesWhileTheCursorMovesOnAndStopsWhenItRepeats) {
    SetToday(chr::year(2023) / 3 / 15);  // a single month to ask for
    const std::string one = std::string("[") + kCancelled + "]";
    struct Case {
        const char* name;
        std::vector<StandInAnswer> answers;
        std::vector<std::string> sentCursors;
        int seen;
        std::vector<Duration> waits;
    };
    const std::vector<Case> cases = {
        {"cursor moves on, then repeats",
         {StandInAnswer::Json(Page(one, "5")), StandInAnswer::Json(Page(one, "9")),
          StandInAnswer::Json(Page(one, "9"))},
         {"0", "5", "9"},
         3,
         {300ms, 50ms, 300ms, 50ms, 250ms}},
        {"cursor 0", {StandInAnswer::Json(Page(one, "0"))}, {"0"}, 1, {250ms}},
        {"no cursor", {StandInAnswer::Json(Page(one))}, {"0"}, 1, {250ms}},
        {"empty page with a cursor", {StandInAnswer::Json(Page("[]", "7"))}, {"0"}, 0, {250ms}},
        {"not an object", {StandInAnswer::Json("[" + std::string(kCancelled) + "]")}, {"0"}, 0, {250ms}},
        {"no orders array", {StandInAnswer::Json(R"({"next":7})")}, {"0"}, 0, {250ms}},
        {"no answer", {StandInAnswer::Status(204)}, {"0"}, 0, {250ms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        clock->ClearWaits();
        lines.clear();
        clock.Reinstall();
        for (const StandInAnswer& a : c.answers)
            standIn.Enqueue("GET", kArchive, a);

        EXPECT_EQ(Run(), 0);
        std::vector<std::string> sent;
        for (const StandInRequest& r : standIn.Requests())
            sent.push_back(r.Param("next").value_or("?"));
        EXPECT_EQ(sent, c.sentCursors);
        EXPECT_EQ(clock->Waits(), c.waits);
        EXPECT_EQ(lines.front(), c.seen ? "  архив 2023-03: заказов " + std::to_string(c.seen)
                                        : std::string("  архив 2023-03: пусто (1 подряд)"));
    }
}

TEST_F(ArchiveTest, ACursorThatIsNotAWholeNumberFailsAfterThePageIsWritten) {
    SetToday(chr::year(2023) / 3 / 15);
    const std::string order = R"([{"stickerId":31,"metaDetails":[{"key":"sgtin","value":")" + Kiz("x") +
                              R"("}],"status":{"supplierStatus":"complete"}}])";
    for (const char* next : {"2.5", "1e2", R"("3")", "null", "99999999999999999999"}) {
        standIn.Clear();
        db->exec("DELETE FROM archive");
        standIn.Enqueue("GET", kArchive, StandInAnswer::Json(Page(order, next)));
        EXPECT_THROW(Run(), FormatError) << next;
        EXPECT_EQ(Metkas("archive"), std::vector<std::int64_t>{31}) << next;
    }
}

TEST_F(ArchiveTest, WritesCompleteOrdersWithAStickerNumberAndACode) {
    SetToday(chr::year(2023) / 3 / 15);
    ASSERT_TRUE(HmDb::Insert(*db, "archive", Known(9), "2023-01-01T00:00:00.0000000Z"));
    ASSERT_TRUE(HmDb::InsertFeed(*db, Known(10), "2023-01-01T00:00:00.0000000Z"));
    const auto sgtin = [](const std::string& serial) {
        return R"([{"key":"imei","value":"1"},{"key":"sgtin","value":[")" + Kiz(serial) + R"("]}])";
    };
    const std::string complete = R"({"supplierStatus":"complete","wbStatus":"sold"})";
    const std::string orders =
        std::string("[") +
        // written, every field
        R"({"id":11,"rid":"r11","createdAt":"2023-03-02T10:00:00Z","stickerId":1001,"metaDetails":)" +
        sgtin("a") + R"(,"status":)" + complete +
        R"(,"product":{"nmId":"5","article":"A","skus":["s1","s2"]}},)" +
        // written: a sticker number as text, no id, no product
        R"({"stickerId":" 1002 ","metaDetails":)" + sgtin("b") +
        R"(,"status":{"supplierStatus":"complete"}},)" +
        // not written: no sticker, a sticker that is no number, no sgtin, an sgtin without value
        R"({"id":13,"metaDetails":)" + sgtin("c") + R"(,"status":)" + complete + "}," +
        R"({"id":14,"stickerId":"14x","metaDetails":)" + sgtin("d") + R"(,"status":)" + complete + "}," +
        R"({"id":15,"stickerId":1005,"metaDetails":[{"key":"imei","value":"1"}],"status":)" + complete +
        "}," + R"({"id":16,"stickerId":1006,"metaDetails":[{"key":"sgtin"}],"status":)" + complete + "}," +
        // not written: a status other than exactly "complete", or none
        R"({"id":17,"stickerId":1007,"metaDetails":)" + sgtin("g") +
        R"(,"status":{"supplierStatus":"Complete"}},)" + R"({"id":18,"stickerId":1008,"metaDetails":)" +
        sgtin("h") + "}," + R"({"id":19,"stickerId":1009,"metaDetails":)" + sgtin("i") +
        R"(,"status":"complete"},)" +
        // already in the archive: not counted; in the feed only: written
        R"({"id":20,"stickerId":9,"metaDetails":)" + sgtin("j") + R"(,"status":)" + complete + "}," +
        R"({"id":21,"stickerId":10,"metaDetails":)" + sgtin("k") + R"(,"status":)" + complete +
        R"(,"product":{"nmId":6,"skus":[null]}},)" +
        // a product that is not an object gives nothing
        R"({"id":22,"stickerId":1012,"metaDetails":)" + sgtin("l") + R"(,"status":)" + complete +
        R"(,"product":"p"})" + "]";
    standIn.Enqueue("GET", kArchive, StandInAnswer::Json(Page(orders)));

    EXPECT_EQ(Run(), 4);
    EXPECT_EQ(
        Rows("archive"),
        (std::vector<MetkaRow>{
            Known(9),
            MetkaRow(10, Kiz("k"), 21, std::nullopt, 6, std::nullopt, std::nullopt, std::nullopt, "complete",
                     "sold"),
            MetkaRow(1001, Kiz("a"), 11, "r11", 5, "s1", "A", "2023-03-02T10:00:00Z", "complete", "sold"),
            MetkaRow(1002, Kiz("b"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, "complete", std::nullopt),
            MetkaRow(1012, Kiz("l"), 22, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     "complete", "sold")}));
    EXPECT_EQ(Rows("feed"), std::vector<MetkaRow>{Known(10)});
    EXPECT_EQ(progress, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 4}}));
    EXPECT_EQ(lines, (std::vector<std::string>{"  архив 2023-03: заказов 12",
                                               "  архив: месяцев проверено 1, записано новых 4"}));

    // Every row of a run carries the time the run started.
    SQLite::Statement q(*db, "SELECT DISTINCT first_seen FROM archive WHERE metka <> 9");
    std::vector<std::string> stamps;
    while (q.executeStep())
        stamps.push_back(q.getColumn(0).getString());
    EXPECT_EQ(stamps.size(), 1u);
}

TEST_F(ArchiveTest, AFirstSkuOfAnotherKindFailsAndKeepsTheRowsBeforeIt) {
    SetToday(chr::year(2023) / 3 / 15);
    const auto order = [](int metka, const std::string& skus) {
        return R"({"stickerId":)" + std::to_string(metka) + R"(,"metaDetails":[{"key":"sgtin","value":")" +
               Kiz(std::to_string(metka)) +
               R"("}],"status":{"supplierStatus":"complete"},"product":{"skus":)" + skus + "}}";
    };
    standIn.Enqueue("GET", kArchive,
                    StandInAnswer::Json(Page("[" + order(1, R"(["s"])") + "," + order(2, R"([{"s":1}])") +
                                             "," + order(3, "[]") + "]")));
    EXPECT_THROW(Run(), FormatError);
    EXPECT_EQ(Metkas("archive"), std::vector<std::int64_t>{1});
}

// A month the marketplace kept out (six answers 429) is not an empty month: the run ends there, with
// when to try again, and the next run collects it.
TEST_F(ArchiveTest, AThrottledMonthEndsTheRunThereAndTheNextRunCollectsIt) {
    SetToday(chr::year(2026) / 1 / 15);
    const auto month = [](int metka) {
        return StandInAnswer::Json(
            Page(R"([{"stickerId":)" + std::to_string(metka) + R"(,"metaDetails":[{"key":"sgtin","value":")" +
                 Kiz(std::to_string(metka)) + R"("}],"status":{"supplierStatus":"complete"}}])"));
    };
    standIn.SetDefault("GET", kArchive, StandInAnswer::Json(Page("[]")));
    standIn.Enqueue("GET", kArchive, month(1));
    for (int i = 0; i < 6; ++i)
        standIn.Enqueue("GET", kArchive, StandInAnswer::Status(429).Header("Retry-After", "1"));
    try {
        Run();
        FAIL() << "no failure";
    } catch (const WbError& e) {
        EXPECT_EQ(e.what(), ThrottledText(1));
    }
    EXPECT_EQ(MonthsAsked(), (std::vector<std::string>{"2026-1", "2025-12"}));
    EXPECT_EQ(progress, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}}));
    EXPECT_EQ(Metkas("archive"), std::vector<std::int64_t>{1});

    standIn.Clear();
    progress.clear();
    standIn.SetDefault("GET", kArchive, StandInAnswer::Json(Page("[]")));
    standIn.Enqueue("GET", kArchive, month(1));
    standIn.Enqueue("GET", kArchive, month(2));
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Metkas("archive"), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(ArchiveTest, FailuresOfRequestsAndOfTheDatabaseReachTheCaller) {
    ASSERT_TRUE(HmDb::Insert(*db, "archive", Known(43), "2025-01-01T00:00:00.0000000Z"));
    standIn.SetDefault("GET", kArchive, StandInAnswer::Status(401, "unauthorized"));
    try {
        Run();
        FAIL() << "no failure";
    } catch (const WbError& e) {
        EXPECT_STREQ(e.what(), "Токен WB неверный или истёк (401).");
    }
    EXPECT_EQ(standIn.RequestCount(), 1u);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(Rows("archive"), std::vector<MetkaRow>{Known(43)});

    standIn.Clear();
    standIn.SetDefault(
        "GET", kArchive,
        StandInAnswer::Json(Page(R"([{"stickerId":7,"metaDetails":[{"key":"sgtin","value":")" + Kiz("q") +
                                 R"("}],"status":{"supplierStatus":"complete"}}])")));
    SQLite::Database readOnly(dbPath, SQLite::OPEN_READONLY);
    EXPECT_THROW(collector.CollectArchiveAsync(readOnly).get(), SQLite::Exception);
    EXPECT_EQ(Rows("archive"), std::vector<MetkaRow>{Known(43)});
}

}  // namespace
}  // namespace hm::test
