// Reading all cards by the cursor, and the presence check built on it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "marketplace/MarketplaceFixture.h"

namespace hm::test {
namespace {

constexpr const char* kList = "/content/v2/get/cards/list";
// The exact body of the first page's request: limit 100, a cursor with no updatedAt or nmID,
// photos not filtered. Bodies are compared as strings, so key order matters.
constexpr const char* kFirstBody = R"({"settings":{"cursor":{"limit":100},"filter":{"withPhoto":-1}}})";

// A card as the content API lists it, with the fields the program reads and some it does not.
std::string Card(std::int64_t nmId, const std::string& skus = R"(["2000000000022"])") {
    // The other ids are derived from nmId (imtID is nmId + 900000, chrtID is nmId * 10), so no two
    // cards share them. vendorCode ends in a blank so the tests can see it comes back untrimmed.
    const std::string id = std::to_string(nmId);
    return R"({"nmID":)" + id + R"(,"imtID":)" + std::to_string(nmId + 900000) + R"(,"nmUUID":"0b6c-)" + id +
           R"(","subjectID":105,"vendorCode":"art-)" + id + R"( ","brand":"Бренд","title":"Футболка",)" +
           R"("description":"Хлопок","kizMarked":true,"photos":[],)" +
           R"("dimensions":{"length":30,"width":20,"height":3,"weightBrutto":0.25,"isValid":true},)" +
           R"("characteristics":[{"id":14177449,"name":"Цвет","value":["белый"]},{"id":50,"name":"Плотность","value":160}],)" +
           R"("sizes":[{"chrtID":)" + std::to_string(nmId * 10) + R"(,"techSize":"M","wbSize":"46","skus":)" +
           skus + R"(}],"createdAt":"2025-11-02T10:00:00Z","updatedAt":"2025-12-01T08:30:00Z"})";
}

// Joins count cards numbered up from firstId; for example, Page(101, 3, c) lists nmIDs 101, 102
// and 103, and a count of 0 gives an empty array. The cursor is pasted in raw, so a case can hand
// over a partial or malformed one.
std::string Page(std::int64_t firstId, int count, const std::string& cursor) {
    std::string cards;
    for (int i = 0; i < count; ++i)
        cards += (i ? "," : "") + Card(firstId + i);
    return R"({"cards":[)" + cards + R"(],"cursor":)" + cursor + "}";
}

// Builds a cursor object as a page ends with it. The cases below show that an empty updatedAt ends
// the reading, whatever total says.
std::string Cursor(const std::string& updatedAt, std::int64_t nmId, int total) {
    return R"({"updatedAt":")" + updatedAt + R"(","nmID":)" + std::to_string(nmId) + R"(,"total":)" +
           std::to_string(total) + "}";
}

class WbApiCardsTest : public MarketplaceTest {
protected:
    // Gives the bodies of every card-list POST, in the order they were sent, so each case can
    // check what the reader asked for after each page.
    std::vector<std::string> Bodies() const {
        std::vector<std::string> out;
        for (const StandInRequest& r : standIn.Requests("POST", kList))
            out.push_back(r.body);
        return out;
    }
};

TEST_F(WbApiCardsTest, PagesFollowTheCursorUntilAShortPage) {
    // The shared start of every follow-up body: the previous cursor's updatedAt, then its nmID,
    // which each case completes.
    const std::string later =
        R"({"settings":{"cursor":{"limit":100,"updatedAt":"2025-12-01T08:30:00Z","nmID":)";
    // cards is the expected count of cards read; bodies lists the expected request bodies, one per
    // page asked for.
    struct Case {
        const char* name;
        std::vector<std::string> pages;
        std::size_t cards;
        std::vector<std::string> bodies;
    };
    // A full page of 100 leads to another request and anything shorter ends the reading, even when
    // total promises more. A cursor missing nmID sends nmID 0. An empty updatedAt, a missing
    // cursor, a non-array cards field or a 204 each stop the reading after that page.
    const std::vector<Case> cases = {
        {"no cards", {Page(1, 0, Cursor("", 0, 0))}, 0, {kFirstBody}},
        {"exactly 100, then none",
         {Page(1, 100, Cursor("2025-12-01T08:30:00Z", 100, 100)), Page(1, 0, Cursor("", 0, 0))},
         100,
         {kFirstBody, later + R"(100},"filter":{"withPhoto":-1}}})"}},
        {"99 cards with a cursor that points further",
         {Page(1, 99, Cursor("2025-12-01T08:30:00Z", 99, 500))},
         99,
         {kFirstBody}},
        {"a cursor without nmID",
         {Page(1, 100, R"({"updatedAt":"2025-12-01T08:30:00Z"})"), Page(101, 3, Cursor("x", 103, 103))},
         103,
         {kFirstBody, later + R"(0},"filter":{"withPhoto":-1}}})"}},
        {"an empty updatedAt", {Page(1, 100, Cursor("", 100, 300))}, 100, {kFirstBody}},
        {"no cursor", {R"({"cards":[)" + Card(1) + "]}"}, 1, {kFirstBody}},
        {"a page that begins with a byte-order mark",
         {"\xEF\xBB\xBF" + Page(1, 3, Cursor("x", 3, 3))},
         3,
         {kFirstBody}},
        {"cards that are not an array",
         {R"({"cards":{},"cursor":{"updatedAt":"u","nmID":1}})"},
         0,
         {kFirstBody}},
        {"a page with no data ends the reading",
         {Page(1, 100, Cursor("2025-12-01T08:30:00Z", 100, 300)), ""},
         100,
         {kFirstBody, later + R"(100},"filter":{"withPhoto":-1}}})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the queued answers and the recorded requests, so Bodies() sees only this case's
        // traffic.
        standIn.Clear();
        for (const std::string& p : c.pages)
            standIn.Enqueue("POST", kList, p.empty() ? StandInAnswer::Status(204) : StandInAnswer::Json(p));
        // The token goes in with its surrounding blanks; the fixture checks afterwards that the
        // bare token ended up in no file.
        const std::vector<Json> cards = WbApi::CardsAsync(std::string(kToken)).get();
        ASSERT_EQ(cards.size(), c.cards);
        EXPECT_EQ(Bodies(), c.bodies);
        // The cards outlive the answers they came in, every field intact.
        if (!cards.empty()) {
            // Every case that yields cards starts at nmID 1 and ends on a card built with the
            // default skus.
            EXPECT_EQ(WbApi::Long(cards.front(), "nmID"), 1);
            EXPECT_EQ(WbApi::Str(cards.front(), "vendorCode"), "art-1 ");
            EXPECT_EQ(cards.back().Find("sizes")->AsArray()[0].Find("skus")->AsArray()[0].AsString(),
                      "2000000000022");
        }
    }
}

// Both pages go through the content gate, whose 0.7 s interval spaces their start times in virtual
// time.
TEST_F(WbApiCardsTest, PagesAreSpacedByTheContentGate) {
    standIn.Enqueue("POST", kList, StandInAnswer::Json(Page(1, 100, Cursor("u", 100, 150))));
    standIn.Enqueue("POST", kList, StandInAnswer::Json(Page(101, 50, Cursor("v", 150, 150))));
    EXPECT_EQ(WbApi::CardsAsync(std::string(kToken)).get().size(), 150u);
    const auto r = standIn.Requests();
    ASSERT_EQ(r.size(), 2u);
    // In virtual time the only thing that moves the clock is the gate's wait, so the gap is
    // exactly 0.7 s.
    EXPECT_EQ(r[1].at - r[0].at, Secs(0.7));
    EXPECT_EQ(r[0].target, "/content-api/content/v2/get/cards/list");
}

TEST_F(WbApiCardsTest, TheProgressHearsTheCardsReadAfterEveryPage) {
    standIn.Enqueue("POST", kList, StandInAnswer::Json(Page(1, 100, Cursor("u", 100, 237))));
    standIn.Enqueue("POST", kList, StandInAnswer::Json(Page(101, 100, Cursor("v", 200, 237))));
    standIn.Enqueue("POST", kList, StandInAnswer::Json(Page(201, 37, Cursor("w", 237, 237))));
    std::vector<std::pair<std::size_t, std::size_t>> heard;  // cards read, pages asked by then
    const auto cards = WbApi::CardsAsync(std::string(kToken), [&](std::size_t n) {
                           // The request count at callback time shows how many pages had been
                           // asked for when the callback ran.
                           heard.emplace_back(n, standIn.RequestCount());
                       }).get();
    EXPECT_EQ(cards.size(), 237u);
    // Each page is told before the next one is asked for.
    EXPECT_EQ(heard, (std::vector<std::pair<std::size_t, std::size_t>>{{100, 1}, {200, 2}, {237, 3}}));
}

// Every page is full and total claims 99999, so only a page cap can end the reading. At 100 cards
// a page it stops after 200 requests and 20000 cards.
TEST_F(WbApiCardsTest, TheTwoHundredthFullPageIsTheLast) {
    int served = 0;
    standIn.SetHandler("POST", kList, [&](const StandInRequest&) {
        ++served;
        return StandInAnswer::Json(
            Page(served * 100, 100, Cursor("u" + std::to_string(served), served * 100, 99999)));
    });
    EXPECT_EQ(WbApi::CardsAsync(std::string(kToken)).get().size(), 20000u);
    EXPECT_EQ(standIn.RequestCount(), 200u);
}

TEST_F(WbApiCardsTest, FailuresOfAnyPageReachTheCaller) {
    struct Case {
        const char* name;
        StandInAnswer second;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {"401 on the second page", StandInAnswer::Status(401), "WbError"},
        {"an answer that is an array", StandInAnswer::Json("[]"), "JsonError"},
        {"a cursor nmID with a fraction",
         StandInAnswer::Json(Page(101, 100, R"({"updatedAt":"u","nmID":1.5})")), "FormatError"},
        // Both cursor fields are read before the reading may stop.
        {"a cursor nmID with a fraction and no updatedAt",
         StandInAnswer::Json(Page(101, 100, R"({"nmID":1.5})")), "FormatError"},
        {"a cursor nmID with a fraction and an empty updatedAt",
         StandInAnswer::Json(Page(101, 100, R"({"updatedAt":"","nmID":1.5})")), "FormatError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        // Reinstalls the virtual clock as SetUp does, so each case's first request is not paced
        // against the previous case's last one.
        clock.Reinstall();
        // A full first page with total 300 makes sure the second, failing page is actually
        // requested.
        standIn.Enqueue("POST", kList, StandInAnswer::Json(Page(1, 100, Cursor("u", 100, 300))));
        standIn.Enqueue("POST", kList, c.second);
        try {
            WbApi::CardsAsync(std::string(kToken)).get();
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            // ErrorKind names the exception's class, so each case pins the exact error type rather
            // than just std::exception.
            EXPECT_EQ(ErrorKind(e), c.kind) << e.what();
        }
    }
}

// The result holds "nmID|gtin" keys. g1 counts for card 1 once, although card 1 has two entries.
// The 13-digit sku, the blank-led copy of g1, null, and the value that differs from g1 only in its
// last digit are not listed. A skus given as a string is skipped, card 2 was not asked for, and
// nmID given as text or missing is ignored.
TEST_F(WbApiCardsTest, PresenceListsTheValidGtinsOfTheAskedCardsOnce) {
    const std::string g1 = "02900000000018", g2 = "00000000000017";
    const std::string cards =
        "[" + Card(1, R"(["2000000000022",")" + g1 + R"(", " )" + g1 + R"(", null, "02900000000019"])") +
        "," + R"({"nmID":1,"sizes":[{"skus":[")" + g1 + R"("]},{"techSize":"L"},{"skus":")" + g2 +
        R"("}]},)" + Card(2, R"([")" + g2 + R"("])") + "," +                             // not asked
        R"({"nmID":"3","sizes":{}},{"nmID":3,"sizes":[{"skus":[")" + g2 + R"("]}]},)" +  // id as text
        R"({"sizes":[{"skus":[")" + g1 + R"("]}]}])";
    // A single short page, so one request reads everything.
    standIn.Enqueue("POST", kList,
                    StandInAnswer::Json(R"({"cards":)" + cards + R"(,"cursor":{"updatedAt":"u"}})"));
    // Asking for nmID 1 twice still gives one key for it.
    const std::set<std::string> present = WbApi::PresentGtinsAsync(std::string(kToken), {1, 3, 1}).get();
    EXPECT_EQ(present, (std::set<std::string>{"1|" + g1, "3|" + g2}));
}

TEST_F(WbApiCardsTest, PresenceRefusesACodeOfAnotherKind) {
    // Unlike a skus given as a string, which is only skipped, a sku given as a number fails the
    // whole reading with JsonError.
    standIn.Enqueue("POST", kList, StandInAnswer::Json(R"({"cards":[)" + Card(1, "[2000000000022]") + "]}"));
    EXPECT_THROW(WbApi::PresentGtinsAsync(std::string(kToken), {1}).get(), JsonError);
}

}  // namespace
}  // namespace hm::test
