// "--dbtest": the whole road of an order mark without the marketplace — normalisation, the first write
// of a sticker number winning, the reader's pair and the merge's threshold — on a throw-away database.
#include <cstdint>
#include <string>
#include <vector>

#include "matching/GtinFinder.h"
#include "selftest/Console.h"
#include "selftest/SelfTest.h"
#include "selftest/TempFolder.h"
#include "storage/HmDb.h"
#include "storage/HmExtract.h"
#include "storage/KizDb.h"

namespace hm::SelfTest {

namespace {

// The barcode is the GTIN without its leading zero; the round-trip check below looks for exactly
// this barcode and GTIN as one pair.
const std::string kFixtureGtin = "04607001234562";
const std::string kFixtureBarcode = "4607001234562";
constexpr std::int64_t kFixtureNmId = 123456789;
// The GS1 group separator, which splits a raw code into the part kept and the tail cut off.
constexpr char kGs = '\x1d';

const std::string kSerial = "AbCdEfGhIj";
// A raw code as it arrives: the code proper, then a GS and two tail groups; normalisation must
// keep only what comes before the first GS, which is kExpectedKiz.
const std::string kSampleRaw =
    "01" + kFixtureGtin + "21" + kSerial + kGs + "91" + "EE07" + kGs + "92" + "tQ2x";
const std::string kExpectedKiz = "01" + kFixtureGtin + "21" + kSerial;

// Every mark shares the fixture's card id, barcode, article and statuses, so all of them add
// evidence to the one barcode→GTIN pair checked below.
MetkaRow Mark(std::int64_t metka, std::string kiz, std::int64_t orderId, std::string rid,
              std::string createdAt) {
    return MetkaRow(metka, std::move(kiz), orderId, std::move(rid), kFixtureNmId, kFixtureBarcode, "ART-1",
                    std::move(createdAt), "complete", "sold");
}

// The separator is invisible on a console, so it is printed as "<GS>" to show where the tail
// begins.
std::string ShowGs(const std::string& code) {
    std::string out;
    for (const char c : code) {
        if (c == kGs)
            out += "<GS>";
        else
            out += c;
    }
    return out;
}

}  // namespace

int RunDbTest() {
    const TempFolder temp("hm_dbtest_");
    const std::filesystem::path dbPath = temp / "fbs_kiz.db";
    const LineSink sink = Console::Sink();

    const std::string normalised = HmExtract::NormalizeKiz(kSampleRaw);
    const bool kizOk = normalised == kExpectedKiz;
    Console::Line("КИЗ из WB:  " + ShowGs(kSampleRaw));
    Console::Line("Нормализован: " + normalised);
    Console::Line(kizOk ? "ПРОВЕРКА КИЗ: ок (криптохвост и GS отрезаны, остался голый КИ)"
                        : "ПРОВЕРКА КИЗ: ОШИБКА, ожидалось " + kExpectedKiz);

    // The inner block ends the connection's lifetime before KizDb::ReadTable opens the same file
    // on its own.
    bool duplicateOk = false;
    {
        HmDb::Connection db = HmDb::Open(dbPath);
        // Three marks, because the merge's threshold below is three unique codes. Each serial gets
        // its own digit, so the three normalised codes differ; fewer writes would leave the pair
        // under the threshold.
        for (int n = 0; n < 3; ++n) {
            const std::string kiz =
                "01" + kFixtureGtin + "21" + kSerial + std::to_string(n) + kGs + "91ABCD" + kGs + "92ZZ";
            const bool written = HmDb::InsertFeed(*db,
                                                  Mark(1000 + n, kiz, 500 + n, "rid" + std::to_string(n),
                                                       "2026-09-1" + std::to_string(n) + "T10:00:00"),
                                                  HmDb::NowIso());
            Console::Line("  запись " + std::to_string(n + 1) + ": " + (written ? "добавлено" : "уже было"));
        }
        // This repeats the first mark's number 1000, order 500 and rid0, but with a different
        // code. The check passes only when InsertFeed reports that nothing was written.
        duplicateOk = !HmDb::InsertFeed(*db, Mark(1000, kSampleRaw, 500, "rid0", "2026-09-10T10:00:00"),
                                        HmDb::NowIso());
        Console::Line(duplicateOk ? "ПРОВЕРКА ДУБЛЯ: ок (повторная метка не задвоилась)"
                                  : "ПРОВЕРКА ДУБЛЯ: ОШИБКА (повторная метка записалась)");
    }

    const std::vector<PairStat> pairs = KizDb::ReadTable(dbPath, "feed", sink);
    const PairStat* pair = nullptr;
    for (const PairStat& p : pairs) {
        // Only the exact fixture pair counts; its KizCount is printed as the number of
        // confirmations.
        if (p.Barcode == kFixtureBarcode && p.Gtin == kFixtureGtin) {
            pair = &p;
            break;
        }
    }
    Console::Line();
    Console::Line(pair ? "ПРОВЕРКА КРУГА: ок (прочитано пар: " + std::to_string(pairs.size()) +
                             ", подтверждений: " + std::to_string(pair->KizCount) + ")"
                       : "ПРОВЕРКА КРУГА: ОШИБКА — читатель не увидел записанное");

    // Only the feed is merged, with no excise or archive pairs, so the result rests on the three
    // marks written above.
    const std::vector<FoundRow> rows = GtinFinder::Merge({}, pairs, {}, sink);
    const FoundRow* row = nullptr;
    for (const FoundRow& r : rows) {
        if (r.Barcode == kFixtureBarcode) {
            row = &r;
            break;
        }
    }
    const bool ruleOk = row && !row->Options.empty();
    Console::Line(ruleOk ? "ПРОВЕРКА ПРАВИЛА: ок (пара прошла ≥" + std::string("3") + ": подтверждений " +
                               std::to_string(row->Confirmations) + ")"
                         : "ПРОВЕРКА ПРАВИЛА: ОШИБКА — пара не прошла порог");

    // Zero only when all four checks pass.
    return kizOk && duplicateOk && pair && ruleOk ? 0 : 1;
}

}  // namespace hm::SelfTest
