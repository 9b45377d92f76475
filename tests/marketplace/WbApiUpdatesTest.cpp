// Card updates with their own spacing and (ok, message) result, and the card error list that never fails.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "common/Error.h"
#include "marketplace/MarketplaceFixture.h"
#include "storage/HmJson.h"

namespace hm::test {
namespace {

// Each request in this file is a POST to one of these paths, and standIn's queues, defaults and
// recorded requests are keyed by method and path.
constexpr const char* kUpdate = "/content/v2/cards/update";
constexpr const char* kErrors = "/content/v2/cards/error/list";
constexpr const char* kList = "/content/v2/get/cards/list";

class WbApiUpdatesTest : public MarketplaceTest {
protected:
    // Two card bodies: the first has a title and one size with two skus, and the second has an
    // empty sizes array. A fresh vector is built on each call, so every update sends the same JSON
    // and the test can compare it with sent.
    static std::vector<Json> Bodies() {
        return {
            ParseJson(
                R"({"nmID":1,"vendorCode":"art-1","title":"Футболка","sizes":[{"chrtID":10,"skus":["2000000000022","02900000000018"]}]})"),
            ParseJson(R"({"nmID":2,"vendorCode":"art-2","sizes":[]})")};
    }
    // Blocks on the future, so any exception thrown by the update reaches the caller here.
    WbApi::UpdateResult Update() { return WbApi::CardsUpdateAsync(std::string(kToken), Bodies()).get(); }
};

TEST_F(WbApiUpdatesTest, AnswersGiveTheirResultAndLogLines) {
    // The exact text each update must POST: both bodies as one JSON array. Its byte length also
    // goes into sizeLine.
    const std::string sent = HmJson::WriteListObject(Json(Json::Array(Bodies())));
    // Every update logs this line first, before its answer is read, with the card count 2 and the
    // byte length of sent. The 429 test checks that it is the only line.
    const std::string sizeLine =
        "cards/update: карточек в запросе 2, тело " + std::to_string(sent.size()) + " байт";
    struct Case {
        const char* name;
        std::vector<StandInAnswer> answers;
        bool ok;
        std::string message;
        // Only the lines the answer adds; the loop puts sizeLine in front of them.
        std::vector<std::string> log;  // after the size line
    };
    // Ok is false only when "error" is the boolean true or the answer is a 204. A missing "error",
    // false, or the string "true" all count as success. With error=true the message is errorText,
    // or a fixed text when errorText is blank or absent. The log line still shows the raw
    // errorText, blanks included.
    const std::vector<Case> cases = {
        {"no \"error\"",
         {StandInAnswer::Json(R"({"data":null,"errorText":"","additionalErrors":null})")},
         true,
         "",
         {}},
        {"error false with a text",
         {StandInAnswer::Json(R"({"error":false,"errorText":"принято"})")},
         true,
         "принято",
         {}},
        {"error as the text true",
         {StandInAnswer::Json(R"({"error":"true","errorText":"x"})")},
         true,
         "x",
         {}},
        {"error true with a text",
         {StandInAnswer::Json(R"({"error":true,"errorText":"Неверный артикул"})")},
         false,
         "Неверный артикул",
         {"cards/update: WB вернул error=true, errorText=Неверный артикул"}},
        {"error true with a blank text",
         {StandInAnswer::Json(R"({"error":true,"errorText":"  "})")},
         false,
         "WB вернул ошибку",
         {"cards/update: WB вернул error=true, errorText=  "}},
        {"error true without a text",
         {StandInAnswer::Json(R"({"error":true})")},
         false,
         "WB вернул ошибку",
         {"cards/update: WB вернул error=true, errorText="}},
        {"204",
         {StandInAnswer::Status(204)},
         false,
         "пустой ответ WB",
         {"cards/update: WB вернул пустой ответ"}},
    };
    // Each case clears queued answers and recorded requests and deletes the log file, so LogLines
    // and Requests see only this case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        std::filesystem::remove(HmLog::Path());
        for (const StandInAnswer& a : c.answers)
            standIn.Enqueue("POST", kUpdate, a);
        const WbApi::UpdateResult r = Update();
        EXPECT_EQ(r.Ok, c.ok);
        EXPECT_EQ(r.Message, c.message);
        std::vector<std::string> log{sizeLine};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(LogLines(), log);
        const auto sentBodies = standIn.Requests("POST", kUpdate);
        // One queued answer must give exactly one request, so none of these answers is retried.
        ASSERT_EQ(sentBodies.size(), c.answers.size());
        EXPECT_EQ(sentBodies[0].body, sent);
    }
}

// A 401 and a JSON answer that is not an object are not turned into an UpdateResult; each reaches
// the caller as its own exception type.
TEST_F(WbApiUpdatesTest, FailuresOfTheRequestPassThrough) {
    standIn.Enqueue("POST", kUpdate, StandInAnswer::Status(401));
    EXPECT_THROW(Update(), WbError);
    standIn.Enqueue("POST", kUpdate, StandInAnswer::Json("[true]"));
    EXPECT_THROW(Update(), JsonError);
}

// A batch the marketplace kept out six times was not refused, nor answered empty: the seller hears that
// WB limits requests and when to send again.
TEST_F(WbApiUpdatesTest, SixAnswers429AreThrottlingNotAnEmptyAnswer) {
    // Six 429 answers with Retry-After 1 for the first five and 90 for the last. The update keeps
    // retrying until all six are used, then throws.
    for (int i = 0; i < 6; ++i)
        standIn.Enqueue("POST", kUpdate,
                        StandInAnswer::Status(429).Header("Retry-After", i < 5 ? "1" : "90"));
    try {
        Update();
        FAIL() << "no failure";
    } catch (const WbError& e) {
        // The thrown text must be exactly what ThrottledText(2) builds, not the empty-answer
        // message.
        EXPECT_EQ(e.what(), ThrottledText(2));
    }
    EXPECT_EQ(standIn.Requests("POST", kUpdate).size(), 6u);
    const std::vector<std::string> log = LogLines();
    // The throttled attempts and the final failure add no log lines; only the size line is
    // written.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("cards/update: карточек в запросе 2")) << log[0];
}

// The fixture's clock records each wait, so spacing shows up in Waits and in the request times
// without real sleeping.
TEST_F(WbApiUpdatesTest, UpdatesAreSpacedBeforeTheyPassTheContentGate) {
    standIn.SetDefault("POST", kList, StandInAnswer::Json(R"({"cards":[]})"));
    standIn.SetDefault("POST", kUpdate, StandInAnswer::Json("{}"));
    // The list call is made first so that the content gate is busy when the first update arrives.
    WbApi::CardsAsync(std::string(kToken)).get();
    EXPECT_TRUE(Update().Ok);  // its own spacing is free; the content gate asks 0.7 s after the list
    EXPECT_TRUE(Update().Ok);  // 6.5 s after the first one's spacing, which leaves the content gate free

    // Worked numbers: the first update waits 0.7 s for the content gate. The second update's own
    // spacing ends 6.5 s after the first's, which started at 0, so it waits 6.5 − 0.7 = 5.8 s. By
    // then the content gate is already free.
    EXPECT_EQ(clock->Waits(), SecsList({0.7, 5.8}));
    const auto updates = standIn.Requests("POST", kUpdate);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(Since(updates[0].at), Secs(0.7));
    EXPECT_EQ(Since(updates[1].at), Secs(6.5));
}

// One error-list batch: the vendor codes with their errors, as a JSON object text.
std::string Item(const std::string& errors, const std::string& updatedAt = "2026-01-01T09:00:00Z") {
    // The errors text is pasted in raw, so callers can give shapes that are not objects. batchUUID
    // and subjects are the same for every item.
    return R"({"batchUUID":"b-1","subjects":[105],"errors":)" + errors + R"(,"updatedAt":")" + updatedAt +
           R"("})";
}

// The cursor is also pasted raw, so a test can leave out any of its fields.
std::string ErrorPage(const std::vector<std::string>& items, const std::string& cursor) {
    std::string list;
    // A comma goes before every item but the first, so the array has no leading or trailing comma.
    for (const std::string& i : items)
        list += (list.empty() ? "" : ",") + i;
    return R"({"data":{"items":[)" + list + R"(],"cursor":)" + cursor + R"(},"error":false,"errorText":""})";
}

// Items with an empty errors object give no refusals; they only pad a page to a given item count.
std::vector<std::string> Filler(int n) {
    return std::vector<std::string>(static_cast<std::size_t>(n), Item("{}"));
}

// Body of every first request, and of any request made without a usable cursor: limit 100, newest
// first, no position.
constexpr const char* kFirstErrorsBody = R"({"cursor":{"limit":100},"order":{"ascending":false}})";
// A cursor that allows a next page. Its updatedAt and batchUUID are copied into the next request's
// cursor, as withCursor shows.
constexpr const char* kMore = R"({"updatedAt":"2026-01-01T08:00:00Z","batchUUID":"b-9","next":true})";

// In one batch, A keeps both texts and B is dropped because its list is empty. " C " keeps its
// untrimmed vendor code but only its string error. D is dropped because its value is a string, E
// gets an empty UpdatedAt because its item has no date, and F gives nothing because its errors are
// an array.
TEST_F(WbApiUpdatesTest, RefusalsKeepVendorCodesWithTextsOnly) {
    standIn.Enqueue(
        "POST", kErrors,
        StandInAnswer::Json(ErrorPage(
            {Item(R"({"A":["Ошибка один","Ошибка два"],"B":[]," C ":[5,"Удалите пробел",null],"D":"x"})"),
             R"({"errors":{"E":["без даты"]}})", R"({"errors":["F"]})"},
            kMore)));
    const auto refusals = WbApi::CardRefusalsAsync(std::string(kToken), 3).get();
    ASSERT_EQ(refusals.size(), 3u);
    EXPECT_EQ(refusals[0].VendorCode, "A");
    EXPECT_EQ(refusals[0].Text(), "Ошибка один; Ошибка два");
    EXPECT_EQ(refusals[0].UpdatedAt, "2026-01-01T09:00:00Z");
    EXPECT_EQ(refusals[1].VendorCode, " C ");
    EXPECT_EQ(refusals[1].Errors, std::vector<std::string>{"Удалите пробел"});
    // The one string left for " C " is recognised as the vendor-code-space refusal.
    EXPECT_TRUE(WbApi::IsVendorCodeSpace(refusals[1].Text()));
    EXPECT_EQ(refusals[2].VendorCode, "E");
    EXPECT_EQ(refusals[2].UpdatedAt, "");
    // Three items, fewer than a page: no second request whatever the cursor says.
    ASSERT_EQ(standIn.RequestCount(), 1u);
    EXPECT_EQ(standIn.Requests()[0].body, kFirstErrorsBody);
    // A successful read writes no log line.
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(WbApiUpdatesTest, RefusalPagesFollowTheCursorWithinTheMaximum) {
    // The same limit and order as the first body, with the previous cursor's updatedAt and
    // batchUUID added.
    const std::string withCursor =
        R"({"cursor":{"limit":100,"updatedAt":"2026-01-01T08:00:00Z","batchUUID":"b-9"},"order":{"ascending":false}})";
    struct Case {
        const char* name;
        std::string page;  // served for every request
        int maxPages;
        std::vector<std::string> bodies;
    };
    // A further page is read only after a page of 100 items whose cursor has next true and an
    // updatedAt, and never past maxPages. A cursor with updatedAt but no batchUUID makes the next
    // request resend the first body. Filler items give no refusals, so every result is empty.
    const std::vector<Case> cases = {
        {"full pages and next true: up to the maximum",
         ErrorPage(Filler(100), kMore),
         3,
         {kFirstErrorsBody, withCursor, withCursor}},
        {"a maximum of 1", ErrorPage(Filler(100), kMore), 1, {kFirstErrorsBody}},
        {"a full page with next false",
         ErrorPage(Filler(100), R"({"updatedAt":"u","batchUUID":"b","next":false})"),
         3,
         {kFirstErrorsBody}},
        {"99 items", ErrorPage(Filler(99), kMore), 3, {kFirstErrorsBody}},
        {"a cursor without updatedAt",
         ErrorPage(Filler(100), R"({"batchUUID":"b","next":true})"),
         3,
         {kFirstErrorsBody}},
        {"a cursor without batchUUID starts over",
         ErrorPage(Filler(100), R"({"updatedAt":"","next":true})"),
         2,
         {kFirstErrorsBody, kFirstErrorsBody}},
        {"items that are not an array",
         R"({"data":{"items":{},"cursor":{"next":true}}})",
         3,
         {kFirstErrorsBody}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        standIn.SetDefault("POST", kErrors, StandInAnswer::Json(c.page));
        EXPECT_TRUE(WbApi::CardRefusalsAsync(std::string(kToken), c.maxPages).get().empty());
        std::vector<std::string> bodies;
        for (const StandInRequest& r : standIn.Requests())
            bodies.push_back(r.body);
        EXPECT_EQ(bodies, c.bodies);
    }
}

// Any failure stops the reading without throwing, logs one line, and returns the refusals already
// gathered.
TEST_F(WbApiUpdatesTest, AnyFailureEndsTheListWithALogLineAndWhatWasRead) {
    // A full page of 100, whose last item holds the one refusal, so a second page is requested.
    std::vector<std::string> first = Filler(99);
    first.push_back(Item(R"({"A":["Ошибка"]})"));
    std::vector<std::string> broken = Filler(99);
    broken.push_back("7");
    std::string wrongKind;
    // The expected text is taken from a real JsonError for reading a number as an object, so the
    // test does not fix its wording.
    try {
        Json(7).AsObject();
    } catch (const JsonError& e) {
        wrongKind = e.what();
    }
    struct Case {
        const char* name;
        std::vector<StandInAnswer> answers;
        std::size_t kept;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"401 first",
         {StandInAnswer::Status(401)},
         0,
         "error/list: ошибка — Токен WB неверный или истёк (401)."},
        {"an item that is not an object on page 2",
         {StandInAnswer::Json(ErrorPage(first, kMore)), StandInAnswer::Json(ErrorPage(broken, kMore))},
         1,
         "error/list: ошибка — " + wrongKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        std::filesystem::remove(HmLog::Path());
        for (const StandInAnswer& a : c.answers)
            standIn.Enqueue("POST", kErrors, a);
        EXPECT_EQ(WbApi::CardRefusalsAsync(std::string(kToken), 3).get().size(), c.kept);
        EXPECT_EQ(LogLines(), std::vector<std::string>{c.log});
    }
}

// A stop asked for before the call sends no request and returns an empty list rather than
// throwing. One error line is still logged.
TEST_F(WbApiUpdatesTest, ACancelledListIsAnEmptyOneNotAFailure) {
    std::stop_source source;
    source.request_stop();
    standIn.SetDefault("POST", kErrors, StandInAnswer::Json(ErrorPage({Item(R"({"A":["x"]})")}, kMore)));
    EXPECT_TRUE(WbApi::CardRefusalsAsync(std::string(kToken), 3, source.get_token()).get().empty());
    EXPECT_EQ(standIn.RequestCount(), 0u);
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_TRUE(LogLines()[0].starts_with("error/list: ошибка — "));
}

// Matching ignores letter case. A phrase may sit anywhere in the text, but "пробел" alone or a
// phrase with a doubled space does not match, and neither does an empty text.
TEST(WbApiVendorCodeSpace, RecognisesTheSpaceRefusalInAnyCase) {
    for (const char* yes : {"В артикуле продавца содержится пробел", "СОДЕРЖИТСЯ ПРОБЕЛ в vendorCode",
                            "удалите пробел", "Удалите Пробел в начале"})
        EXPECT_TRUE(WbApi::IsVendorCodeSpace(yes)) << yes;
    for (const char* no : {"", "пробел", "содержится  пробел", "Неверный артикул"})
        EXPECT_FALSE(WbApi::IsVendorCodeSpace(no)) << no;
}

}  // namespace
}  // namespace hm::test
