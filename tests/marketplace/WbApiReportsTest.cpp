// The excise report through the analytics gate, and the seller-info check with its own client that
// never fails.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "common/Endpoints.h"
#include "common/Error.h"
#include "marketplace/MarketplaceFixture.h"

namespace hm::test {
namespace {

using std::chrono::March;

constexpr const char* kExcise = "/api/v1/analytics/excise-report";
constexpr const char* kSeller = "/api/v1/seller-info";

class WbApiReportsTest : public MarketplaceTest {
protected:
    // The dates come out on the wire as the dateFrom and dateTo query values, checked in the
    // lenient-reading test.
    std::vector<ExciseRow> Report() {
        return WbApi::ExciseReportAsync(std::string(kToken), 2024y / March / 2, 2026y / March / 3).get();
    }
    // An empty stop token by default; one test passes a token that was already stopped.
    WbApi::SellerInfo Seller(std::stop_token stop = {}) {
        return WbApi::SellerInfoAsync(std::string(kToken), std::move(stop)).get();
    }
};

// Barcodes are trimmed, the no-break space included, and a numeric barcode comes back as its
// digits. excise_short is kept untrimmed. An nm_id given as text with blanks is read as 987, and a
// numeric srid keeps its text "77.50". A row missing fields, or one that is not an object at all,
// still yields a row with empty text and nmId 0.
TEST_F(WbApiReportsTest, ExciseRowsAreReadLeniently) {
    standIn.Enqueue("POST", kExcise, StandInAnswer::Json(R"({"response":{"data":[
        {"barcode":" 2000000000022\u00A0","excise_short":" 0104600000000017215abc ","nm_id":123456,"srid":"s-1",
         "date":"2025-05-01","supplyId":"WB-GI-1"},
        {"barcode":2000000000039,"excise_short":"0104600000000024","nm_id":" 987 ","srid":77.50},
        {"excise_short":"x"},
        "not an object"
    ]}})"));
    const std::vector<ExciseRow> rows = Report();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Barcode, "2000000000022");
    EXPECT_EQ(rows[0].ExciseShort, " 0104600000000017215abc ");
    EXPECT_EQ(rows[0].NmId, 123456);
    EXPECT_EQ(rows[0].Srid, "s-1");
    EXPECT_EQ(rows[1].Barcode, "2000000000039");
    EXPECT_EQ(rows[1].NmId, 987);
    EXPECT_EQ(rows[1].Srid, "77.50");
    EXPECT_EQ(rows[2].Barcode, "");
    EXPECT_EQ(rows[2].NmId, 0);
    EXPECT_EQ(rows[3].ExciseShort, "");
    EXPECT_EQ(rows[3].NmId, 0);

    const auto r = standIn.Requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].api, Api::Analytics);
    EXPECT_EQ(r[0].method, "POST");
    EXPECT_EQ(r[0].query, "dateFrom=2024-03-02&dateTo=2026-03-03");
    EXPECT_EQ(r[0].body, "{}");
}

// The first four answers each give an empty report. The six 429s with Retry-After 2 then serve a
// fifth call, which must fail.
TEST_F(WbApiReportsTest, ExciseAnswersWithoutRowsGiveAnEmptyReport) {
    std::vector<StandInAnswer> answers = {
        StandInAnswer::Json(R"({"error":false})"),
        StandInAnswer::Json(R"({"response":{}})"),
        StandInAnswer::Json(R"({"response":{"data":{"barcode":"1"}}})"),
        StandInAnswer::Status(204),
    };
    for (int i = 0; i < 6; ++i)
        answers.push_back(StandInAnswer::Status(429).Header("Retry-After", "2"));
    for (const StandInAnswer& a : answers)
        standIn.Enqueue("POST", kExcise, a);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Report().empty()) << i;
    // Six answers 429 are no report at all, not an empty one: a cache would keep it for hours.
    try {
        Report();
        ADD_FAILURE() << "a throttled report came back";
    } catch (const WbError& e) {
        // A Retry-After of 2 s still reports a wait of one whole minute.
        EXPECT_EQ(e.what(), ThrottledText(1));
    }
    // Four single answers plus six throttled attempts make 10 requests.
    EXPECT_EQ(standIn.RequestCount(), 10u);
    // The analytics gate asks no spacing: the only waits are the 429 ones.
    EXPECT_EQ(clock->Waits(), SecsList({3, 3, 3, 3, 3, 3}));
}

TEST_F(WbApiReportsTest, ExciseFailuresReachTheCaller) {
    struct Case {
        const char* name;
        StandInAnswer answer;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {"401", StandInAnswer::Status(401), "WbError"},
        {"a root that is an array", StandInAnswer::Json("[]"), "JsonError"},
        {"a response that is an array", StandInAnswer::Json(R"({"response":[]})"), "JsonError"},
        {"nm_id with a fraction", StandInAnswer::Json(R"({"response":{"data":[{"nm_id":1.5}]}})"),
         "FormatError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case queues just one answer and uses it up, so no Clear is needed between cases.
        standIn.Enqueue("POST", kExcise, c.answer);
        try {
            Report();
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(ErrorKind(e), c.kind) << e.what();
        }
    }
}

// The second answer gives tin as a number and no name; the third starts with a byte-order mark.
TEST_F(WbApiReportsTest, SellerInfoReadsNameAndTaxNumber) {
    standIn.Enqueue(
        "GET", kSeller,
        StandInAnswer::Json(
            R"({"name":"ИП Иванов И. И.","sid":"0f3c","tin":"772800000000","tradeMark":"Бренд"})"));
    standIn.Enqueue("GET", kSeller, StandInAnswer::Json(R"({"tin":7728000000})"));
    // Read as text: a leading byte-order mark is no part of the answer.
    standIn.Enqueue("GET", kSeller,
                    StandInAnswer::Json("\xEF\xBB\xBF{\"name\":\"ИП Петров\",\"tin\":\"500100732259\"}"));
    const WbApi::SellerInfo a = Seller();
    EXPECT_EQ(a.Name, "ИП Иванов И. И.");
    EXPECT_EQ(a.Tin, "772800000000");
    const WbApi::SellerInfo b = Seller();
    EXPECT_EQ(b.Name, "");
    EXPECT_EQ(b.Tin, "7728000000");
    const WbApi::SellerInfo c = Seller();
    EXPECT_EQ(c.Name, "ИП Петров");
    EXPECT_EQ(c.Tin, "500100732259");

    const auto r = standIn.Requests();
    ASSERT_EQ(r.size(), 3u);
    // Seller info goes to the common API with the trimmed token as Bearer.
    EXPECT_EQ(r[0].api, Api::Common);
    EXPECT_EQ(r[0].Header("Authorization"), "Bearer " + std::string(kBareToken));
    EXPECT_EQ(r[0].Header("Accept"), "application/json");
    // No gate and no pacing.
    EXPECT_TRUE(clock->Waits().empty());
}

TEST_F(WbApiReportsTest, SellerInfoGivesNothingForAnyFailure) {
    // A 1.5 s time-out for this exchange makes the answer delayed by 5 s count as a time-out.
    Endpoints::SetTimeout(Endpoints::Exchange::SellerInfo, 1500ms);
    const std::vector<StandInAnswer> answers = {
        StandInAnswer::Status(401),      StandInAnswer::Status(403),
        StandInAnswer::Status(500),      StandInAnswer::Json("[1]"),
        StandInAnswer::Json("not json"), StandInAnswer::Status(204),
        StandInAnswer::Drop(),           StandInAnswer::Json(R"({"name":"поздно"})").Delay(5s),
    };
    for (const StandInAnswer& a : answers)
        standIn.Enqueue("GET", kSeller, a);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const WbApi::SellerInfo info = Seller();
        EXPECT_EQ(info.Name, "") << i;
        EXPECT_EQ(info.Tin, "") << i;
    }
    // Each failure costs exactly one request: this client never retries.
    EXPECT_EQ(standIn.RequestCount(), answers.size());  // never tried again

    std::stop_source source;
    source.request_stop();
    // A token that is already stopped gets an empty result without any request going out.
    EXPECT_EQ(Seller(source.get_token()).Name, "");
    EXPECT_EQ(standIn.RequestCount(), answers.size());
    // None of these failures writes to the operation log.
    EXPECT_FALSE(std::filesystem::exists(HmLog::Path()));
}

}  // namespace
}  // namespace hm::test
