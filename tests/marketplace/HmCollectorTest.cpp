// The feed: its windows and their ends, the paging of one window and its date filter, the slices of
// status, sticker and marking-code requests, which orders are mature and what is written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/Error.h"
#include "marketplace/CollectorFixture.h"

namespace hm::test {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// The paths the collector is seen to call: the order list by GET with its query, then the status,
// sticker and meta lookups by POST, each with a JSON body of the form {"orders":[ids]}.
constexpr const char* kOrders = "/api/v3/orders";
constexpr const char* kStatus = "/api/v3/orders/status";
constexpr const char* kStickers = "/api/v3/orders/stickers";
constexpr const char* kMeta = "/api/marketplace/v3/orders/meta";

// Reads a Unix second back as a UTC day, so a test can state a request's dateFrom or dateTo as a
// date: 1764806400 gives 2025-12-04.
std::string DayOf(std::int64_t unix) {
    return Clock::FormatUtc(TimePoint(std::chrono::seconds(unix)), "yyyy-MM-dd");
}

// Takes the ids from a POST body of the form {"orders":[1,2,...]}, the shape the status, sticker
// and meta requests carry, so a handler can answer just the ids it was asked for.
std::vector<std::int64_t> IdsOf(const std::string& body) {
    const Json root = ParseJson(body);
    std::vector<std::int64_t> ids;
    for (const Json& id : root.Find("orders")->AsArray())
        ids.push_back(*id.ToInt64());
    return ids;
}

// Ids of parsed orders, read the way the collector reads them; an order without a readable id
// shows as -1, so it keeps its place in the comparison instead of vanishing from it.
std::vector<std::int64_t> IdsOf(const std::vector<Json>& orders) {
    std::vector<std::int64_t> ids;
    for (const Json& order : orders)
        ids.push_back(HmCollector::Long(order, "id").value_or(-1));
    return ids;
}

std::vector<Json> ParseOrders(const std::string& array) {
    return ParseJson(array).AsArray();
}

// Each count becomes the slice sizes HmCollector::Batches should give: 250 gives 100, 100 and 50,
// and 0 gives no slice at all. Each order holds its own index, so the running expect check also
// proves that the slices cover every order once, in order.
TEST(HmCollectorBatches, CutsSlicesOfAtMostAHundredInOrder) {
    const std::vector<std::pair<int, std::vector<std::size_t>>> cases = {
        {0, {}}, {1, {1}}, {100, {100}}, {101, {100, 1}}, {250, {100, 100, 50}}};
    for (const auto& [count, sizes] : cases) {
        std::vector<Json> orders;
        for (int i = 0; i < count; ++i)
            orders.push_back(Json(i));
        std::vector<std::size_t> got;
        int expect = 0;
        for (std::span<const Json> slice : HmCollector::Batches(orders)) {
            got.push_back(slice.size());
            for (const Json& o : slice)
                EXPECT_EQ(o.ToInt64(), expect++);
        }
        EXPECT_EQ(got, sizes) << count;
    }
}

// ToUnix gives midnight UTC of the date, moved by whole days: 2024-03-01 is 1709251200, one day
// back is 1709251200 − 86400 = 1709164800. That equals 2024-02-28 plus one day, because 2024 has a
// 29 February between them.
TEST(HmCollectorToUnix, MidnightUtcMovedByDaysAndOnlyThatForm) {
    EXPECT_EQ(HmCollector::ToUnix("1970-01-01", 0), 0);
    EXPECT_EQ(HmCollector::ToUnix("2024-03-01", 0), 1709251200);
    EXPECT_EQ(HmCollector::ToUnix("2024-03-01", -1), 1709164800);
    EXPECT_EQ(HmCollector::ToUnix("2024-02-28", +1), 1709164800);  // a leap year
    EXPECT_EQ(HmCollector::ToUnix("2025-12-31", +1), 1767225600);
    // Only four-digit year, two-digit month and day, joined by hyphens, naming a real day, are
    // accepted: short fields, 30 February, 29 February of a common year, month 13, year 0000,
    // padding, a time part, other separators, a sign and full-width digits all throw FormatError.
    for (const char* bad :
         {"", "2024-3-01", "2024-02-30", "2023-02-29", "2024-13-01", "0000-01-01", " 2024-03-01",
          "2024-03-01T00:00:00", "2024/03/01", "+024-03-01", "２０２４-03-01"})
        EXPECT_THROW(HmCollector::ToUnix(bad, 0), FormatError) << bad;
}

class FeedWindowTest : public CollectorTest {
protected:
    // One 28-day window, both ends inclusive: the default runs 2025-12-05 to 2026-01-01, which is
    // 27 days of December and 1 January.
    std::vector<Json> Window(const char* from = "2025-12-05", const char* to = "2026-01-01") {
        return collector.FeedWindowAsync(from, to).get();
    }
};

// The expectations keep 1 and 7 (the last second of the last day, with seven fractional digits),
// drop 2 (midnight after it) and 4 (the second before the first day), and keep 3, whose stamp
// reads 5 December with a +03:00 offset. Orders with no createdAt, a null one or a malformed time
// are dropped.
TEST_F(FeedWindowTest, KeepsTheOrdersCreatedInsideTheDaysAndAsksADayBeyondBothEnds) {
    standIn.SetDefault("GET", kOrders, StandInAnswer::Json(Page(R"([
        {"id":1,"createdAt":"2026-01-01T23:59:59Z"},
        {"id":2,"createdAt":"2026-01-02T00:00:00Z"},
        {"id":3,"createdAt":"2025-12-05T00:00:00+03:00"},
        {"id":4,"createdAt":"2025-12-04T23:59:59Z"},
        {"id":5,"createdAt":"2025-12-10T10:00:0"},
        {"id":6},
        {"id":7,"createdAt":"2026-01-01T23:59:59.9999999Z"},
        {"id":8,"createdAt":null}])")));

    EXPECT_EQ(IdsOf(Window()), (std::vector<std::int64_t>{1, 3, 7}));
    // The window before this one holds the order of its last second, the one after it that of midnight.
    EXPECT_EQ(IdsOf(Window("2025-11-07", "2025-12-04")), std::vector<std::int64_t>{4});
    EXPECT_EQ(IdsOf(Window("2026-01-02", "2026-01-29")), std::vector<std::int64_t>{2});

    // One request per Window call, because Page without a cursor ends the paging. The query asks
    // from midnight a day before the first day to midnight a day after the last, with limit 1000
    // and the cursor 0 on the first page.
    const auto r = standIn.Requests("GET", kOrders);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].query, "dateFrom=1764806400&dateTo=1767312000&limit=1000&next=0");
    EXPECT_EQ(DayOf(1764806400), "2025-12-04");
    EXPECT_EQ(DayOf(1767312000), "2026-01-02");
    EXPECT_EQ(r[0].Header("Authorization"), "Bearer " + std::string(kBareToken));
}

// Each case gives the pages in order, the cursors the collector should send, and the ids it should
// keep. A page whose cursor repeats the one sent is still kept (ids 1, 2, 1) and ends the paging.
// No cursor or an empty page also ends it. An answer that is not an object, has no orders array,
// or is empty ends it with no orders and no exception.
TEST_F(FeedWindowTest, PagesWhileTheCursorMovesOnAndStopsWhenItRepeats) {
    const std::string one = R"([{"id":1,"createdAt":"2025-12-20T10:00:00Z"}])";
    const std::string two = R"([{"id":2,"createdAt":"2025-12-21T10:00:00Z"}])";
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        std::vector<std::string> sentCursors;
        std::vector<std::int64_t> ids;
    };
    const std::vector<Case> cases = {
        {"cursor moves on, then repeats",
         {Page(one, "5"), Page(two, "9"), Page(one, "9")},
         {"0", "5", "9"},
         {1, 2, 1}},
        {"first answer repeats the cursor 0", {Page(one, "0"), Page(two, "3")}, {"0"}, {1}},
        {"no cursor", {Page(one), Page(two, "3")}, {"0"}, {1}},
        {"empty page with a cursor", {Page("[]", "5"), Page(two, "3")}, {"0"}, {}},
        {"negative cursor moves on", {Page(one, "-4"), Page(two)}, {"0", "-4"}, {1, 2}},
        {"an answer that is not an object", {"[1,2]", Page(two)}, {"0"}, {}},
        {"no orders array", {R"({"orders":{"id":1},"next":5})", Page(two)}, {"0"}, {}},
        {"no answer", {"", Page(two)}, {"0"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        // Resetting the recorded waits and the clock per case keeps the pause count to this case's
        // pages: one 400 ms pause between each two requests, none after the last.
        clock->ClearWaits();
        clock.Reinstall();
        for (const std::string& a : c.answers)
            standIn.Enqueue("GET", kOrders, StandInAnswer::Json(a));

        // Window's defaults are used here, so the cursors sent must start at 0 for every case.
        EXPECT_EQ(IdsOf(Window()), c.ids);
        std::vector<std::string> sent;
        for (const StandInRequest& r : standIn.Requests())
            sent.push_back(r.Param("next").value_or("?"));
        EXPECT_EQ(sent, c.sentCursors);
        // Only the pauses between pages: they outlast the gate's 0.35 s.
        EXPECT_EQ(clock->Waits(), std::vector<Duration>(c.sentCursors.size() - 1, 400ms));
    }
}

// The cursor must be a JSON whole number that fits a signed 64-bit value. A fraction, an exponent,
// a quoted number, null, a boolean and a 20-digit number, which is past the largest such value,
// each throw FormatError.
TEST_F(FeedWindowTest, ACursorThatIsNotAWholeNumberFails) {
    for (const char* next : {"1.5", "1e3", R"("5")", "null", "true", "99999999999999999999"}) {
        standIn.Clear();
        standIn.Enqueue("GET", kOrders, StandInAnswer::Json(Page(R"([{"id":1}])", next)));
        EXPECT_THROW(Window(), FormatError) << next;
    }
}

// The orders API of a seller whose orders fall into the windows chosen by the case: one order on the
// first day of each such window (the window counted from 0, today's first).
class FeedWindowsTest : public CollectorTest {
protected:
    // Works out which window a request is for from its dateFrom. For window 0, dateFrom is
    // midnight of 2025-12-04, day 20426; adding one gives 20427, the first day 2025-12-05. Today
    // is day 20454, and (20454 − 27 − 20427) / 28 = 0. A chosen window gets one order, id 100 plus
    // its index, at 08:00 UTC on its first day. Every other window gets an empty page.
    void Serve(std::set<int> windows) {
        standIn.SetHandler("GET", kOrders, [windows](const StandInRequest& r) {
            const std::int64_t firstDay = std::stoll(*r.Param("dateFrom")) / 86400 + 1;
            const std::string first = DayOf(firstDay * 86400);
            // This must be the day the windows listed in the test below end on, or the window
            // indices shift.
            const std::int64_t today = sys_days(std::chrono::year(2026) / 1 / 1).time_since_epoch().count();
            const int window = static_cast<int>((today - 27 - firstDay) / 28);
            std::string page = "[]";
            if (windows.contains(window))
                page = R"([{"id":)" + std::to_string(100 + window) + R"(,"createdAt":")" + first +
                       R"(T08:00:00Z"}])";
            return StandInAnswer::Json(Page(page));
        });
        // An empty status answer makes no order complete, so these tests ask only for windows and
        // statuses and write nothing.
        standIn.SetDefault("POST", kStatus, StandInAnswer::Json(R"({"orders":[]})"));
    }

    // Undoes the one-day margin at each end of a request, so a window prints as its own days:
    // dateFrom + 86400 and dateTo − 86400 give 2025-12-05..2026-01-01.
    std::vector<std::string> WindowsAsked() const {
        std::vector<std::string> out;
        for (const StandInRequest& r : standIn.Requests("GET", kOrders))
            out.push_back(DayOf(std::stoll(*r.Param("dateFrom")) + 86400) + ".." +
                          DayOf(std::stoll(*r.Param("dateTo")) - 86400));
        return out;
    }
};

// Counting back from today, the feed stops after two empty windows in a row, and a window with
// orders starts the count again. With {0, 2} it asks 0, 1 and 2, then the empty 3 and 4, which
// makes 5. With {0, 2, 4, 6}, and with every window, the eight listed windows end it.
TEST_F(FeedWindowsTest, TwoEmptyWindowsInARowEndTheFeedAndAWindowWithOrdersResetsTheCount) {
    struct Case {
        const char* name;
        std::set<int> windows;
        std::size_t asked;
    };
    const std::vector<Case> cases = {
        {"no orders at all", {}, 2},
        {"orders in the second window", {1}, 4},
        {"orders in the first and the third", {0, 2}, 5},
        {"orders every other window", {0, 2, 4, 6}, 8},
        {"orders in every window", {0, 1, 2, 3, 4, 5, 6, 7}, 8},
    };
    // Eight 28-day windows, each ending the day before the one after it starts.
    const std::vector<std::string> all = {"2025-12-05..2026-01-01", "2025-11-07..2025-12-04",
                                          "2025-10-10..2025-11-06", "2025-09-12..2025-10-09",
                                          "2025-08-15..2025-09-11", "2025-07-18..2025-08-14",
                                          "2025-06-20..2025-07-17", "2025-05-23..2025-06-19"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        clock.Reinstall();
        Serve(c.windows);

        EXPECT_EQ(collector.CollectFeedAsync(*db).get(), 0);
        EXPECT_EQ(WindowsAsked(),
                  std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.asked)));
        const auto status = standIn.Requests("POST", kStatus);
        // With no orders at all, only list requests go out. Otherwise one status request carries
        // every order found, and at most eight orders fit one slice of a hundred.
        if (c.windows.empty()) {
            EXPECT_EQ(standIn.RequestCount(), c.asked);
        } else {
            ASSERT_EQ(status.size(), 1u);
            std::vector<std::int64_t> ids;
            for (int w : c.windows)
                ids.push_back(100 + w);
            EXPECT_EQ(IdsOf(status[0].body), ids);
        }
    }
    // The eight windows reach back over today and the 223 days before it.
    EXPECT_EQ(sys_days(std::chrono::year(2026) / 1 / 1) - sys_days(std::chrono::year(2025) / 5 / 23),
              days(223));
}

TEST_F(FeedWindowsTest, WithNoOrdersOnlyTheListIsAskedAndTheSecondEmptyWindowEndsAtOnce) {
    Serve({});
    EXPECT_EQ(collector.CollectFeedAsync(*db).get(), 0);
    // One pause, between the two list requests; the second empty window ends the feed with no
    // pause after it.
    EXPECT_EQ(clock->Waits(), std::vector<Duration>{400ms});
    EXPECT_EQ(lines, (std::vector<std::string>{"  лента 2025-12-05..2026-01-01: заказов 0 (новых 0)",
                                               "  лента 2025-11-07..2025-12-04: заказов 0 (новых 0)",
                                               "  лента всего: заказов 0 (уникальных 0)"}));
}

// Order 7 comes back in both of the first two windows, so the second window counts two orders but
// only one new one. The status request then lists 7, 8 and 9 once each, in the order they were
// first seen.
TEST_F(FeedWindowsTest, AnOrderReturnedForTwoWindowsIsKeptOnce) {
    standIn.Enqueue("GET", kOrders, StandInAnswer::Json(Page(R"([
        {"id":7,"createdAt":"2025-12-20T10:00:00Z"},{"id":8,"createdAt":"2025-12-21T10:00:00Z"}])")));
    standIn.Enqueue("GET", kOrders, StandInAnswer::Json(Page(R"([
        {"id":7,"createdAt":"2025-11-20T10:00:00Z"},{"id":9,"createdAt":"2025-11-21T10:00:00Z"}])")));
    standIn.SetDefault("GET", kOrders, StandInAnswer::Json(Page("[]")));
    standIn.SetDefault("POST", kStatus, StandInAnswer::Json(R"({"orders":[]})"));

    EXPECT_EQ(collector.CollectFeedAsync(*db).get(), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"  лента 2025-12-05..2026-01-01: заказов 2 (новых 2)",
                                               "  лента 2025-11-07..2025-12-04: заказов 2 (новых 1)",
                                               "  лента 2025-10-10..2025-11-06: заказов 0 (новых 0)",
                                               "  лента 2025-09-12..2025-10-09: заказов 0 (новых 0)",
                                               "  лента всего: заказов 3 (уникальных 3)",
                                               "  зрелых (complete): 0 из 3"}));
    EXPECT_EQ(IdsOf(standIn.Requests("POST", kStatus).at(0).body), (std::vector<std::int64_t>{7, 8, 9}));
}

// A 401 ends the run after its single request, with the token message. The rows written before the
// run in both feed and archive stay as they were.
TEST_F(FeedWindowsTest, RefusedTokenFailsTheRunAndLeavesTheDatabaseAsItWas) {
    ASSERT_TRUE(HmDb::InsertFeed(*db, Known(42), "2025-01-01T00:00:00.0000000Z"));
    ASSERT_TRUE(HmDb::Insert(*db, "archive", Known(43), "2025-01-01T00:00:00.0000000Z"));
    standIn.SetDefault("GET", kOrders, StandInAnswer::Status(401, "unauthorized"));
    try {
        collector.CollectFeedAsync(*db).get();
        FAIL() << "no failure";
    } catch (const WbError& e) {
        EXPECT_STREQ(e.what(), "Токен WB неверный или истёк (401).");
    }
    EXPECT_EQ(standIn.RequestCount(), 1u);
    EXPECT_EQ(Rows("feed"), std::vector<MetkaRow>{Known(42)});
    EXPECT_EQ(Rows("archive"), std::vector<MetkaRow>{Known(43)});
}

class WriteMatureTest : public CollectorTest {
protected:
    // Statuses, stickers and codes of the orders asked for; an id missing from a map is missing from
    // that answer.
    void Serve(std::map<std::int64_t, std::string> statusById,
               std::map<std::int64_t, std::string> stickerById,
               std::map<std::int64_t, std::string> metaById) {
        // Builds a handler that answers a POST with only the map's entries for the ids in its
        // body, joined under the given key. An id missing from the map is silently left out of the
        // answer.
        const auto reply = [](std::map<std::int64_t, std::string> byId, std::string key) {
            return [byId, key](const StandInRequest& r) {
                std::string list;
                for (std::int64_t id : IdsOf(r.body))
                    if (const auto it = byId.find(id); it != byId.end())
                        list += (list.empty() ? "" : ",") + it->second;
                return StandInAnswer::Json(R"({")" + key + R"(":[)" + list + "]}");
            };
        };
        standIn.SetHandler("POST", kStatus, reply(std::move(statusById), "orders"));
        standIn.SetHandler("POST", kStickers, reply(std::move(stickerById), "stickers"));
        standIn.SetHandler("POST", kMeta, reply(std::move(metaById), "orders"));
    }

    // The statuses are raw JSON text, so a case can pass a non-string or null status; wbStatus is
    // "sold" unless a case gives another.
    static std::string StatusOf(std::int64_t id, const std::string& supplier,
                                const std::string& wb = R"("sold")") {
        return R"({"id":)" + std::to_string(id) + R"(,"supplierStatus":)" + supplier + R"(,"wbStatus":)" +
               wb + "}";
    }
    // Both sticker parts are raw JSON, so a case can give numbers, empty strings or null; the file
    // field is the same for every sticker.
    static std::string StickerOf(std::int64_t id, const std::string& a, const std::string& b) {
        return R"({"orderId":)" + std::to_string(id) + R"(,"partA":)" + a + R"(,"partB":)" + b +
               R"(,"file":"iVBO"})";
    }
    // Puts the raw JSON value under meta.sgtin.value, so a case can give a string or an array of
    // strings.
    static std::string MetaOf(std::int64_t id, const std::string& value) {
        return R"({"id":)" + std::to_string(id) + R"(,"meta":{"sgtin":{"value":)" + value + "}}}";
    }
};

// Only an exact lowercase "complete" counts, so 2 ("Complete") and 3 (no status) are not mature,
// giving 6 of 8. Of those six, 4 has no sticker, 5 has a non-digit part, and 6 has a null part and
// only an imei. That leaves three pairs: 1, 7 and 8. The sticker parts joined as text make the
// number: 123 and 456 give 123456, 77 and 1 give 771. Metka 880 is already in the feed, so two new
// rows are written.
TEST_F(WriteMatureTest, WritesTheCompleteOrdersThatHaveAStickerNumberAndACode) {
    ASSERT_TRUE(HmDb::InsertFeed(*db, Known(880), "2025-01-01T00:00:00.0000000Z"));
    const std::vector<Json> orders = ParseOrders(R"([
        {"id":1,"rid":"r1","nmId":555,"article":"A-1","createdAt":"2025-12-20T10:00:00Z","skus":["2040000000001","x"]},
        {"id":2,"createdAt":"2025-12-20T10:00:00Z"},
        {"id":3,"createdAt":"2025-12-20T10:00:00Z"},
        {"id":4,"createdAt":"2025-12-20T10:00:00Z"},
        {"id":5,"createdAt":"2025-12-20T10:00:00Z"},
        {"id":6,"createdAt":"2025-12-20T10:00:00Z"},
        {"id":7,"rid":77,"nmId":" 42 ","skus":[null,"y"]},
        {"id":8,"skus":[]}])");
    Serve({{1, StatusOf(1, R"("complete")", R"("sold")")},
           {2, StatusOf(2, R"("Complete")")},
           {4, StatusOf(4, R"("complete")")},
           {5, StatusOf(5, R"("complete")")},
           {6, StatusOf(6, R"("complete")")},
           {7, StatusOf(7, R"("complete")", "null")},
           {8, StatusOf(8, R"("complete")")}},
          {{1, StickerOf(1, R"("123")", R"("456")")},
           {5, StickerOf(5, R"("12a")", R"("")")},
           {6, StickerOf(6, R"("600")", "null")},
           {7, StickerOf(7, "77", "1")},
           {8, StickerOf(8, R"("88")", R"("0")")}},
          {{1, MetaOf(1, '"' + Kiz("Ab3") + "91EE1192xyz\"")},
           {4, MetaOf(4, '"' + Kiz("four") + '"')},
           {5, MetaOf(5, '"' + Kiz("five") + '"')},
           {6, R"({"id":6,"meta":{"imei":{"value":"1"}}})"},
           {7, MetaOf(7, R"(["",")" + Kiz("seven") + R"("])")},
           {8, MetaOf(8, '"' + Kiz("eight") + '"')}});

    // Order 7 shows how sparse fields are stored: numeric rid 77 becomes "77", nmId " 42 " becomes
    // 42, a null first sku, a missing article or createdAt and a null wbStatus become empty. Its
    // array of codes gives the first non-empty one. For order 1 the row keeps Kiz("Ab3") alone,
    // without the text that follows it in the meta value.
    EXPECT_EQ(collector.WriteMatureAsync(*db, orders).get(), 2);

    EXPECT_EQ(Rows("feed"),
              (std::vector<MetkaRow>{MetkaRow(771, Kiz("seven"), 7, "77", 42, std::nullopt, std::nullopt,
                                              std::nullopt, "complete", std::nullopt),
                                     Known(880),
                                     MetkaRow(123456, Kiz("Ab3"), 1, "r1", 555, "2040000000001", "A-1",
                                              "2025-12-20T10:00:00Z", "complete", "sold")}));
    EXPECT_EQ(lines, (std::vector<std::string>{"  зрелых (complete): 6 из 8",
                                               "  связок «метка+КИЗ»: 3 · записано новых в ленту: 2"}));

    // Stickers and codes are asked only for the mature orders, and stickers alone carry the png
    // size query. There is one 400 ms pause after each of the three requests.
    const auto r = standIn.Requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].path, kStatus);
    EXPECT_EQ(r[0].body, R"({"orders":[1,2,3,4,5,6,7,8]})");
    EXPECT_EQ(r[0].query, "");
    EXPECT_EQ(r[1].path, kStickers);
    EXPECT_EQ(r[1].query, "type=png&width=58&height=40");
    EXPECT_EQ(r[1].body, R"({"orders":[1,4,5,6,7,8]})");
    EXPECT_EQ(r[2].path, kMeta);
    EXPECT_EQ(r[2].query, "");
    EXPECT_EQ(r[2].body, R"({"orders":[1,4,5,6,7,8]})");
    EXPECT_EQ(clock->Waits(), std::vector<Duration>(3, 400ms));
}

// Six answers 429 to any request of the feed end the run: the order list is not taken for empty, nor
// the statuses, stickers or codes for missing (which would pass the order over as not complete or
// without a code). The next run writes the order.
TEST_F(WriteMatureTest, AThrottledRequestEndsTheFeedWhereverItComesAndTheNextRunWrites) {
    // The list handler returns the order only to windows that hold 20 December, with cursor 0 so
    // one page ends each window. The six 429 answers queued on the case's path come before that
    // path's handler. After the failure the second run finds the same order and writes metka 1234
    // from "12" and "34".
    const std::string order = R"({"id":1,"createdAt":"2025-12-20T10:00:00Z"})";
    struct Case {
        const char* method;
        const char* path;
    };
    const std::vector<Case> cases = {
        {"GET", kOrders}, {"POST", kStatus}, {"POST", kStickers}, {"POST", kMeta}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        standIn.Clear();
        // Each case starts from an empty feed, so the emptiness check after the failure, and the
        // one row after the retry, belong to that case.
        db->exec("DELETE FROM feed");
        clock.Reinstall();
        standIn.SetHandler("GET", kOrders, [order](const StandInRequest& r) {
            const bool holds = DayOf(std::stoll(*r.Param("dateFrom"))) <= "2025-12-20" &&
                               DayOf(std::stoll(*r.Param("dateTo"))) >= "2025-12-20";
            return StandInAnswer::Json(Page(holds ? "[" + order + "]" : "[]", "0"));
        });
        Serve({{1, StatusOf(1, R"("complete")")}}, {{1, StickerOf(1, R"("12")", R"("34")")}},
              {{1, MetaOf(1, '"' + Kiz("one") + '"')}});
        for (int i = 0; i < 6; ++i)
            standIn.Enqueue(c.method, c.path, StandInAnswer::Status(429).Header("Retry-After", "1"));

        try {
            collector.CollectFeedAsync(*db).get();
            ADD_FAILURE() << "no failure";
        } catch (const WbError& e) {
            EXPECT_EQ(e.what(), ThrottledText(1));
        }
        EXPECT_TRUE(Rows("feed").empty());
        EXPECT_EQ(collector.CollectFeedAsync(*db).get(), 1);
        EXPECT_EQ(Metkas("feed"), std::vector<std::int64_t>{1234});
    }
}

// With 250 mature orders, each of the three lookups goes out in slices of 100, 100 and 50. All the
// status slices come before any sticker slice, and all the sticker slices before any meta slice.
// Each of the nine slices is followed by a 400 ms pause. An empty second part leaves the metka
// 1000 + id.
TEST_F(WriteMatureTest, AsksInSlicesOfAHundredWithAPauseAfterEach) {
    std::vector<Json> orders;
    std::map<std::int64_t, std::string> status, sticker, meta;
    for (std::int64_t id = 1; id <= 250; ++id) {
        orders.push_back(ParseJson(R"({"id":)" + std::to_string(id) + "}"));
        status[id] = StatusOf(id, R"("complete")");
        sticker[id] = StickerOf(id, '"' + std::to_string(1000 + id) + '"', R"("")");
        meta[id] = MetaOf(id, '"' + Kiz("n" + std::to_string(id)) + '"');
    }
    Serve(status, sticker, meta);

    EXPECT_EQ(collector.WriteMatureAsync(*db, orders).get(), 250);
    std::vector<std::pair<std::string, std::size_t>> asked;
    for (const StandInRequest& r : standIn.Requests())
        asked.emplace_back(r.path, IdsOf(r.body).size());
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::size_t>>{{kStatus, 100},
                                                                       {kStatus, 100},
                                                                       {kStatus, 50},
                                                                       {kStickers, 100},
                                                                       {kStickers, 100},
                                                                       {kStickers, 50},
                                                                       {kMeta, 100},
                                                                       {kMeta, 100},
                                                                       {kMeta, 50}}));
    // The third request is the last status slice, so it starts at id 201.
    EXPECT_EQ(IdsOf(standIn.Requests()[2].body).front(), 201);
    EXPECT_EQ(clock->Waits(), std::vector<Duration>(9, 400ms));
    EXPECT_EQ(Rows("feed").size(), 250u);
}

// A big feed takes minutes of slices: it tells after every window and slice, and as it writes, how far it
// has come.
TEST_F(WriteMatureTest, TheFeedTellsWhereItStandsAfterEveryWindowSliceAndHundredWritten) {
    std::map<std::int64_t, std::string> status, sticker, meta;
    std::string orders;
    for (std::int64_t id = 1; id <= 250; ++id) {
        orders += (id > 1 ? "," : "") +
                  (R"({"id":)" + std::to_string(id) + R"(,"createdAt":"2025-12-20T10:00:00Z"})");
        // Every tenth order is not complete; of the complete ones every fifth has no marking code.
        status[id] = StatusOf(id, id % 10 == 0 ? R"("new")" : R"("complete")");
        sticker[id] = StickerOf(id, '"' + std::to_string(1000 + id) + '"', R"("")");
        if (id % 5 != 1) meta[id] = MetaOf(id, '"' + Kiz("n" + std::to_string(id)) + '"');
    }
    // One page brings all 250 orders in window 0; windows 1 and 2 are empty and end the feed, so
    // there are three windows. Of the 225 complete orders, the 50 whose id ends in 1 or 6 have no
    // code, leaving 175 rows.
    Serve(status, sticker, meta);
    standIn.Enqueue("GET", kOrders, StandInAnswer::Json(Page("[" + orders + "]")));
    standIn.SetDefault("GET", kOrders, StandInAnswer::Json(Page("[]")));

    using Stage = HmCollector::FeedStep::Stage;
    std::vector<std::string> told;
    const auto tell = [&](const HmCollector::FeedStep& s) {
        // The names are indexed by the stage's numeric value, so they must stay in the stage order
        // the collector reports.
        const char* names[] = {"windows", "statuses", "stickers", "codes", "writing"};
        told.push_back(std::string(names[static_cast<int>(s.stage)]) + " " + std::to_string(s.windows) + "/" +
                       std::to_string(s.orders) + " " + std::to_string(s.done) + "/" + std::to_string(s.of) +
                       " " + std::to_string(s.written));
        // Told on the collector's thread before the next request goes out.
        if (s.stage == Stage::Statuses && s.done == 100) {
            EXPECT_EQ(standIn.Requests("POST", kStatus).size(), 1u);
        }
    };
    EXPECT_EQ(collector.CollectFeedAsync(*db, tell).get(), 175);
    // Each line gives windows/orders found and done/of for the stage, then rows written. Writing
    // is counted over the 225 complete orders. The first 100 are ids 1 to 111 less eleven
    // multiples of ten. Of those, 23 ids (1, 6, ..., 111) lack a code, so 77 are written. By 200
    // (ids up to 222), 45 lack one, so 155 are written.
    EXPECT_EQ(told, (std::vector<std::string>{
                        "windows 1/250 0/0 0",
                        "windows 2/250 0/0 0",
                        "windows 3/250 0/0 0",
                        "statuses 3/250 100/250 0",
                        "statuses 3/250 200/250 0",
                        "statuses 3/250 250/250 0",
                        "stickers 3/250 100/225 0",
                        "stickers 3/250 200/225 0",
                        "stickers 3/250 225/225 0",
                        "codes 3/250 100/225 0",
                        "codes 3/250 200/225 0",
                        "codes 3/250 225/225 0",
                        "writing 3/250 100/225 77",
                        "writing 3/250 200/225 155",
                        "writing 3/250 225/225 175",
                    }));
    EXPECT_EQ(Rows("feed").size(), 175u);
}

// The meta answer may be a bare array or an object with an orders array. An object without orders,
// or a 204 with no body, leaves the order without a code and unwritten rather than failing. Any
// other JSON (a string, number, null, true) throws FormatError.
TEST_F(WriteMatureTest, TheMetaAnswerIsAnArrayOrAnObjectWithOrders) {
    const std::vector<Json> orders = ParseOrders(R"([{"id":1}])");
    const std::string meta = MetaOf(1, '"' + Kiz("m") + '"');
    struct Case {
        const char* name;
        StandInAnswer answer;
        bool written;
    };
    const std::vector<Case> cases = {
        {"an array", StandInAnswer::Json("[" + meta + "]"), true},
        {"an object with orders", StandInAnswer::Json(R"({"orders":[)" + meta + "]}"), true},
        {"an object without orders", StandInAnswer::Json(R"({"meta":[]})"), false},
        {"no answer", StandInAnswer::Status(204), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        db->exec("DELETE FROM feed");
        // The empty meta map here means only the queued answer decides what the meta request
        // returns.
        Serve({{1, StatusOf(1, R"("complete")")}}, {{1, StickerOf(1, R"("5")", R"("")")}}, {});
        standIn.Enqueue("POST", kMeta, c.answer);
        EXPECT_EQ(collector.WriteMatureAsync(*db, orders).get(), c.written ? 1 : 0);
        EXPECT_EQ(Metkas("feed").size(), c.written ? 1u : 0u);
    }
    for (const char* other : {R"("orders")", "5", "null", "true"}) {
        standIn.Clear();
        Serve({{1, StatusOf(1, R"("complete")")}}, {{1, StickerOf(1, R"("5")", R"("")")}}, {});
        standIn.Enqueue("POST", kMeta, StandInAnswer::Json(other));
        EXPECT_THROW(collector.WriteMatureAsync(*db, orders).get(), FormatError) << other;
    }
}

// Order 2's first sku is a number, not a string, so writing throws FormatError at it. The row for
// order 1 stays written, and order 3 after it is never written.
TEST_F(WriteMatureTest, AFirstSkuOfAnotherKindFailsAndKeepsTheRowsBeforeIt) {
    const std::vector<Json> orders = ParseOrders(R"([{"id":1,"skus":["s1"]},{"id":2,"skus":[5]},{"id":3}])");
    std::map<std::int64_t, std::string> status, sticker, meta;
    for (std::int64_t id = 1; id <= 3; ++id) {
        status[id] = StatusOf(id, R"("complete")");
        sticker[id] = StickerOf(id, '"' + std::to_string(id) + '"', R"("")");
        meta[id] = MetaOf(id, '"' + Kiz(std::to_string(id)) + '"');
    }
    Serve(status, sticker, meta);
    EXPECT_THROW(collector.WriteMatureAsync(*db, orders).get(), FormatError);
    EXPECT_EQ(Metkas("feed"), std::vector<std::int64_t>{1});
}

}  // namespace
}  // namespace hm::test
