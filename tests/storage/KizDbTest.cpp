/*
 * Tests the KizDb reader of marking databases: GtinFrom and BarcodeOk on single strings, ReadTable
 * and Read on SQLite files built here, and Look on damaged files. Each KizDbRead test writes a
 * fresh fbs_kiz.db in a temporary folder with SQLiteCpp, reads one table, and checks both the
 * PairStat list and the lines the sink collected. Expected pairs follow one set of rules, written
 * out plainly twice: inline in ManyPairsAcrossManyRowsMatchAPlainReckoning and in PlainReckoning.
 * A row counts only with a valid EAN-13 sku and a GTIN in its code; pairs keep the order of first
 * appearance, count distinct codes, and keep the greatest date, the last nonzero nm_id and the
 * first nonempty article. The failure tests damage files through helpers, then require one report
 * line, no pairs, an unchanged file and the matching DbState.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/Text.h"
#include "storage/HmDb.h"
#include "storage/KizDb.h"
#include "support/DamagedDb.h"
#include "support/System.h"
#include "support/TempDir.h"

using namespace hm;

namespace {

// kBarA and kBarB pass BarcodeOk below. kGtin1 is kBarA behind a leading '0'. Both GTINs are
// fourteen ASCII digits, so GtinFrom finds them inside Kiz codes.
constexpr const char* kBarA = "4607001234562";
constexpr const char* kBarB = "4006381333931";
constexpr const char* kGtin1 = "04607001234562";
constexpr const char* kGtin2 = "14607001234569";

// The EAN-13 barcode of twelve digits.
std::string WithCheckDigit(const std::string& twelve) {
    // Weights alternate 1, 3, 1, 3 from the leftmost digit, and the appended digit brings the sum
    // up to a multiple of ten. Example: "460700123456" gives a weighted sum of 88, so (10 - 8) %
    // 10 = 2 and the result is "4607001234562", which is kBarA. A sum already ending in 0 gives
    // (10 - 0) % 10 = 0. The caller must pass at least twelve ASCII digits, and the digit is
    // appended to the whole string.
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i)
        sum += (twelve[i] - '0') * (i % 2 == 0 ? 1 : 3);
    return twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// The serial is appended as is, zero bytes included, so GtinFrom finds the GTIN at offset 2.
std::string Kiz(const std::string& gtin, const std::string& serial) {
    return "01" + gtin + "21" + serial;
}

// Expected values of one PairStat, in the order ExpectPair checks them, so tests can write them as
// brace lists.
struct Want {
    std::string barcode, gtin;
    std::int32_t kizCount;
    std::int64_t nmId;
    std::string article, lastSeen;
};

void ExpectPair(const PairStat& p, const Want& w) {
    // Tags every mismatch below with the pair's barcode and GTIN, so a failure inside a loop over
    // thousands of pairs names the pair that broke.
    SCOPED_TRACE(w.barcode + " " + w.gtin);
    EXPECT_EQ(p.Barcode, w.barcode);
    EXPECT_EQ(p.Gtin, w.gtin);
    EXPECT_EQ(p.KizCount, w.kizCount);
    EXPECT_EQ(p.NmId, w.nmId);
    EXPECT_EQ(p.Article, w.article);
    EXPECT_EQ(p.LastSeen, w.lastSeen);
}

// Each test gets its own temporary folder, so the path never carries rows from another test; tests
// with several cases remove the file themselves.
class KizDbRead : public ::testing::Test {
protected:
    // Creates the file with one statement script, the way an older or foreign writer might have shaped it.
    void Make(const std::string& script) {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(script);
    }
    std::vector<PairStat> Read(const std::string& table = "feed") {
        // Passes a sink that records every report line, so tests can require exactly one line on
        // failure and none on success.
        return KizDb::ReadTable(path, table, [this](std::string_view l) { lines.emplace_back(l); });
    }

    test::TempDir dir;
    std::string path = dir / "fbs_kiz.db";
    std::vector<std::string> lines;
};

}  // namespace

TEST(KizDb, GtinFromTakesTheLeftmostRunOfFourteenAsciiDigits) {
    struct Case {
        const char* kiz;
        std::optional<std::string> gtin;
    } cases[] = {
        {"", std::nullopt},
        {"0104607001234562215abcDEF", "04607001234562"},
        {"xx011460700123456921", "14607001234569"},  // need not start with 01
        {"010460700123456", std::nullopt},           // 13 digits only
        {"01046070012345a2zz0114607001234569", "14607001234569"},
        {"0101234567890123456", "01234567890123"},  // the first occurrence wins over a later one
        {"01\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669\u0660\u0661\u0662\u0663",
         std::nullopt},
    };
    // Traced: in "01046070012345a2zz0114607001234569" the first "01" is followed by
    // "046070012345a2", which holds letters, so the search moves on to the later "01" and its
    // fourteen digits. "010460700123456" yields nothing because only thirteen digits follow its
    // "01". The Arabic-Indic digits are not ASCII, so they never match.
    for (const auto& c : cases)
        EXPECT_EQ(KizDb::GtinFrom(c.kiz), c.gtin) << c.kiz;
}

TEST(KizDb, BarcodeOkIsAnAsciiEan13WithItsCheckDigit) {
    // Accepted strings have exactly thirteen ASCII digits whose last digit matches the weighted
    // sum. Each reject breaks one condition: wrong check digit, twelve or fourteen digits, empty,
    // a leading space, an Arabic-Indic digit, or a letter.
    for (const char* ok : {"4607001234562", "4006381333931", "5901234123457", "2000000000015"})
        EXPECT_TRUE(KizDb::BarcodeOk(ok)) << ok;
    for (const char* bad : {"4607001234563", "460700123456", "46070012345620", "", " 4607001234562",
                            "460700123456\u0662", "460700123456A"})
        EXPECT_FALSE(KizDb::BarcodeOk(bad)) << bad;
}

TEST_F(KizDbRead, MissingFileGivesNothingAndCreatesNothing) {
    // Reading must not create the file it was asked for: no pairs, no report line, and still no
    // file afterwards.
    EXPECT_TRUE(Read().empty());
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(KizDbRead, OnlyTheTwoMarkTablesReachSql) {
    Make(
        "CREATE TABLE feed (sku, kiz, article, nm_id, created_at);"
        "INSERT INTO feed VALUES ('" +
        std::string(kBarA) + "', '" + Kiz(kGtin1, "a") + "', '', 1, '');");
    // The whole file is kept so it can be compared byte for byte after the reads with hostile
    // names.
    const std::string before = test::ReadFile(path);
    // Any name but the exact table names is turned away before SQL. "FEED" shows the check is
    // case-sensitive although SQLite would accept it, and "sqlite_master" shows that an existing
    // table is not enough.
    for (const std::string table : {"feed; DROP TABLE feed", "feed') --", "FEED", "sqlite_master"}) {
        lines.clear();
        EXPECT_TRUE(Read(table).empty()) << table;
        ASSERT_EQ(lines.size(), 1u) << table;
        EXPECT_EQ(lines[0], "  [" + table + "] не прочитано: недопустимое имя таблицы");
    }
    // No byte changed, so no injected statement ran, and the ordinary read afterwards still finds
    // its single row.
    EXPECT_EQ(test::ReadFile(path), before);
    EXPECT_EQ(Read().size(), 1u);
}

TEST_F(KizDbRead, TableShapes) {
    // The sku and kiz values shared by the cases; each script appends its own remaining columns.
    const std::string row = "'" + std::string(kBarA) + "', '" + Kiz(kGtin1, "a") + "'";
    struct Case {
        const char* name;
        std::string script;
        std::size_t pairs;
        const char* line;  // the one report line, or none
    } cases[] = {
        {"full",
         "CREATE TABLE feed (sku TEXT, kiz TEXT, article TEXT, nm_id INTEGER, created_at TEXT);"
         "INSERT INTO feed VALUES (" +
             row + ", 'ART', 42, '2024');",
         1, nullptr},
        {"no article",
         "CREATE TABLE feed (sku, kiz, nm_id, created_at); INSERT INTO feed VALUES (" + row +
             ", 42, '2024');",
         1, nullptr},
        {"capital names",
         "CREATE TABLE feed (SKU, Kiz, ARTICLE, Nm_Id, CREATED_AT);"
         "INSERT INTO feed VALUES (" +
             row + ", 'ART', 42, '2024');",
         1, nullptr},
        {"no sku", "CREATE TABLE feed (barcode, kiz, article, nm_id, created_at);", 0, nullptr},
        {"no kiz", "CREATE TABLE feed (sku, code, article, nm_id, created_at);", 0, nullptr},
        {"no such table", "CREATE TABLE archive (sku, kiz, article, nm_id, created_at);", 0, nullptr},
        {"no nm_id",
         "CREATE TABLE feed (sku, kiz, article, created_at); INSERT INTO feed VALUES (" + row +
             ", 'A', '2024');",
         0, "  [feed] не прочитано: no such column: nm_id"},
        {"no created_at",
         "CREATE TABLE feed (sku, kiz, article, nm_id); INSERT INTO feed VALUES (" + row + ", 'A', 42);", 0,
         "  [feed] не прочитано: no such column: created_at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new file; otherwise Make would run CREATE TABLE on an existing
        // feed and throw.
        std::filesystem::remove(path);
        lines.clear();
        Make(c.script);
        const auto pairs = Read();
        // A missing sku, kiz or table gives nothing and no report. A missing nm_id or created_at
        // is an SQLite error, reported with SQLite's own message.
        ASSERT_EQ(pairs.size(), c.pairs);
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.line);
        } else {
            // lines.front() is only evaluated when the expectation fails, that is, when lines is
            // not empty.
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
        if (c.pairs == 1) {
            // Without an article column the reader gives an empty article. Column names match
            // regardless of case, as "capital names" shows.
            EXPECT_EQ(pairs[0].Article, std::string(c.name) == "no article" ? "" : "ART");
            EXPECT_EQ(pairs[0].NmId, 42);
            EXPECT_EQ(pairs[0].KizCount, 1);
        }
    }
}

TEST_F(KizDbRead, NotADatabaseIsReportedWithoutThrowing) {
    // 4096 bytes of 'x' carry no SQLite header, so the read fails with SQLite's "file is not a
    // database".
    test::WriteFile(path, std::string(4096, 'x'));
    EXPECT_TRUE(Read("archive").empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "  [archive] не прочитано: file is not a database");
    // Without a sink, the same failure must neither throw nor report anywhere; it only yields no
    // pairs.
    EXPECT_TRUE(KizDb::ReadTable(path, "archive").empty());  // without a sink, quietly
}

TEST_F(KizDbRead, CardIdThatIsNoWholeNumberFailsTheTable) {
    Make(
        "CREATE TABLE feed (sku, kiz, article, nm_id, created_at);"
        "INSERT INTO feed VALUES ('" +
        std::string(kBarA) + "', '" + Kiz(kGtin1, "a") + "', '', ' 12 ', '');");
    // The text ' 12 ' in nm_id is accepted as the integer 12, surrounding spaces and all.
    auto pairs = Read();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].NmId, 12);

    // Also on a row that would be skipped: every row's values are read before it is judged.
    SQLite::Database(path, SQLite::OPEN_READWRITE).exec("INSERT INTO feed VALUES ('1', 'x', '', 'n/a', '')");
    // The added row has an invalid sku and no GTIN, yet its nm_id 'n/a' fails the whole table, and
    // the earlier good pair is not returned either.
    EXPECT_TRUE(Read().empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("  [feed] не прочитано: ")) << lines[0];
}

TEST_F(KizDbRead, RowsAccumulateIntoPairsInOrderOfFirstAppearance) {
    // Columns carry no declared types, so each row stores text, integers or NULL exactly as bound.
    Make("CREATE TABLE feed (sku, kiz, article, nm_id, created_at)");
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    // One transaction around all inserts, committed before the reader opens the file.
    SQLite::Transaction tx(db);
    SQLite::Statement ins(db, "INSERT INTO feed VALUES (?, ?, ?, ?, ?)");
    struct Row {
        std::optional<std::string> sku, kiz, article;
        std::optional<std::int64_t> nm;
        std::optional<std::string> created;
    };
    const std::vector<Row> rows = {
        {std::string(" ") + kBarB + "\u00A0", Kiz(kGtin2, "s1"), "", 5, "2024-09-30T23:59:59Z"},
        {kBarA, Kiz(kGtin1, "s1"), "", std::nullopt, std::nullopt},
        {kBarB, Kiz(kGtin2, "s1"), "A", 0, "2024-10-02T00:00:00Z"},  // same code again: counts once
        {kBarB, Kiz(kGtin2, "S1"), "B", 7, "2024-10-01T00:00:00Z"},  // differs in case: a new code
        {kBarB, "garbage" + Kiz(kGtin1, "x"), std::nullopt, std::nullopt,
         ""},  // leftmost run, later in the text
        {kBarA, Kiz(kGtin1, "s2"), "ART", 0, "2024-01-01"},
        {kBarA, Kiz(kGtin1, "s3"), "OTHER", 9, std::nullopt},
        {"460700123456", Kiz(kGtin1, "s4"), "", 1, "2030"},    // 12 digits
        {"46070012345620", Kiz(kGtin1, "s5"), "", 1, "2030"},  // 14 digits
        {"4607001234563", Kiz(kGtin1, "s6"), "", 1, "2030"},   // wrong check digit
        {std::nullopt, Kiz(kGtin1, "s7"), "", 1, "2030"},
        {kBarA, "0104607001234", "", 1, "2030"},  // no GTIN
        {kBarA, std::nullopt, "", 1, "2030"},
    };
    for (const auto& r : rows) {
        // clearBindings makes every parameter NULL again, so a field a Row leaves empty is stored
        // as NULL rather than as the previous row's value.
        ins.reset();
        ins.clearBindings();
        if (r.sku) ins.bind(1, *r.sku);
        if (r.kiz) ins.bind(2, *r.kiz);
        if (r.article) ins.bind(3, *r.article);
        if (r.nm) ins.bind(4, *r.nm);
        if (r.created) ins.bind(5, *r.created);
        ins.exec();
    }
    tx.commit();

    const auto pairs = Read();
    EXPECT_TRUE(lines.empty());
    // Traced: kBarB/kGtin2 first appears in row one, its sku trimmed of the space and no-break
    // space. The repeated "s1" code adds nothing and "S1" makes 2. nm_id 0 never replaces a value,
    // so 5 then 7. "A" fills the empty article and "B" does not replace it. kBarA/kGtin1 gathers
    // s1, s2 and s3, with "ART" and last nonzero nm_id 9. The "garbage" row makes kBarB/kGtin1,
    // its NULLs read as 0 and empty text. Every later row is skipped.
    const Want want[] = {
        {kBarB, kGtin2, 2, 7, "A", "2024-10-02T00:00:00Z"},
        {kBarA, kGtin1, 3, 9, "ART", "2024-01-01"},
        {kBarB, kGtin1, 1, 0, "", ""},
    };
    ASSERT_EQ(pairs.size(), std::size(want));
    for (std::size_t i = 0; i < pairs.size(); ++i)
        ExpectPair(pairs[i], want[i]);
}

TEST_F(KizDbRead, ValuesAreTakenInTheirTextForm) {
    // A barcode stored as a number reads as its decimal text; dates compare as UTF-16 texts, where a
    // character beyond the basic plane sorts below U+FF10 although its UTF-8 bytes are greater.
    Make(
        "CREATE TABLE archive (sku INTEGER, kiz, article, nm_id, created_at);"
        "INSERT INTO archive VALUES (4607001234562, '" +
        Kiz(kGtin1, "a") +
        "', 123, 1, '\U0001F600');"
        "INSERT INTO archive VALUES (4607001234562, '" +
        Kiz(kGtin1, "b") +
        "', 'x', 2, '\uFF10');"
        "INSERT INTO archive VALUES (4607001234562, '" +
        Kiz(kGtin1, "c") + "', 'y', 3, '\U0001F601');");
    // One pair, because all three rows share the integer sku and kGtin1. The article comes from
    // the first row, whose integer 123 reads as "123".
    const auto pairs = Read("archive");
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].Barcode, kBarA);
    EXPECT_EQ(pairs[0].Article, "123");
    EXPECT_EQ(pairs[0].KizCount, 3);
    // Of the three dates, the one inserted between the two emoji rows is kept as the greatest.
    EXPECT_EQ(pairs[0].LastSeen, "\uFF10");
}

TEST_F(KizDbRead, DistinctCodesAreCountedExactlyWhateverTheirShape) {
    const std::string g = kGtin1;
    // Twenty characters, longer than the fourteen digits of a GTIN.
    const std::string longSerial(20, 'q');
    struct Case {
        const char* name;
        std::vector<std::string> codes;
        int distinct;
    } cases[] = {
        {"copies", {Kiz(g, "abc"), Kiz(g, "abc"), Kiz(g, "abc")}, 1},
        {"case and length differ", {Kiz(g, "abc"), Kiz(g, "ABC"), Kiz(g, "abcd"), Kiz(g, "ab")}, 4},
        {"an inner zero byte counts",
         {Kiz(g, "ab"), Kiz(g, std::string("ab\0", 3)), Kiz(g, std::string("ab\0", 3))},
         2},
        {"with and without 21", {"01" + g + "21", "01" + g + "2", "01" + g, "01" + g + "21", "01" + g}, 3},
        {"long serials", {Kiz(g, longSerial), Kiz(g, longSerial), Kiz(g, longSerial + "x"), Kiz(g, "qq")}, 3},
        {"GTIN later in the code",
         {"xx" + Kiz(g, "a"), "xx" + Kiz(g, "a"), Kiz(g, "a"), "yy" + Kiz(g, "a")},
         3},
        {"fourteen and fifteen characters after 21",
         {Kiz(g, std::string(14, 'z')), Kiz(g, std::string(15, 'z')), Kiz(g, std::string(14, 'z'))},
         2},
    };
    // Each case counts exact byte strings. In "with and without 21", "01g21", "01g2" and "01g" are
    // three different texts among five codes. In "GTIN later", the "xx", bare and "yy" forms stay
    // apart, again 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        Make("CREATE TABLE feed (sku, kiz, article, nm_id, created_at)");
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        // Only the code varies; every row shares barcode, article, nm_id and date, so all rows
        // fold into one pair.
        SQLite::Statement ins(db, "INSERT INTO feed VALUES (?, ?, '', 0, '')");
        for (const auto& code : c.codes) {
            ins.reset();
            ins.bind(1, kBarA);
            // The std::string overload binds the string's full length, so an inner zero byte is
            // stored as part of the code.
            ins.bind(2, code);
            ins.exec();
        }
        const auto pairs = Read();
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0].KizCount, c.distinct);
    }
}

TEST_F(KizDbRead, ManyPairsAcrossManyRowsMatchAPlainReckoning) {
    // Enough pairs and rows that the reader's tables grow and its batches turn over many times; the
    // expected pairs are reckoned here the plain way, row by row.
    auto ean = [](int n) { return WithCheckDigit(std::to_string(460000000000LL + n * 7919LL)); };
    struct Expected {
        std::string barcode, gtin, lastSeen, article;
        std::int64_t nmId = 0;
        std::set<std::string> codes;
    };
    std::vector<Expected> expected;
    // Maps a barcode and GTIN to its slot in expected, so pairs keep the order in which they first
    // appear.
    std::map<std::pair<std::string, std::string>, std::size_t> index;

    Make("CREATE TABLE feed (sku, kiz, article, nm_id, created_at)");
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(db);
    SQLite::Statement ins(db, "INSERT INTO feed VALUES (?, ?, ?, ?, ?)");
    std::uint64_t x = 12345;
    // A fixed linear congruential step seeded with 12345, so every run inserts the same rows. The
    // upper bits are used because the low bits of such a generator repeat quickly.
    auto next = [&x](std::uint64_t n) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return (x >> 33) % n;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string barcode = ean(static_cast<int>(next(3000)));
        // One of three leading digits before the barcode gives fourteen digits, so each barcode
        // can pair with up to three GTINs.
        const std::string gtin = std::to_string(next(3)) + barcode;
        const std::string serial = std::to_string(next(4000));
        const std::string kiz =
            next(10) == 0 ? "zz" + Kiz(gtin, serial) : Kiz(gtin, serial + std::string(next(3) * 6, 'w'));
        const std::string article = next(4) == 0 ? "" : "A" + std::to_string(next(5));
        const auto nm = static_cast<std::int64_t>(next(3));
        const std::string created =
            "2024-" + std::to_string(10 + next(3)) + "-" + std::to_string(10 + next(20));
        ins.reset();
        ins.bind(1, barcode);
        ins.bind(2, kiz);
        ins.bind(3, article);
        ins.bind(4, nm);
        ins.bind(5, created);
        ins.exec();

        // The slot of a new pair is the current size of expected, taken before the push below.
        auto [it, fresh] = index.try_emplace({barcode, gtin}, expected.size());
        if (fresh) expected.push_back(Expected{barcode, gtin, "", "", 0, {}});
        Expected& e = expected[it->second];
        e.codes.insert(kiz);
        // A later date wins only if its text is greater, nm_id 0 never overwrites, and the first
        // nonempty article stays.
        if (created > e.lastSeen) e.lastSeen = created;
        if (nm != 0) e.nmId = nm;
        if (e.article.empty()) e.article = article;
    }
    tx.commit();

    const auto pairs = Read();
    ASSERT_EQ(pairs.size(), expected.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Expected& e = expected[i];
        ExpectPair(pairs[i], Want{e.barcode, e.gtin, static_cast<std::int32_t>(e.codes.size()), e.nmId,
                                  e.article, e.lastSeen});
    }
}

namespace {

// The reader's rules written the plain way, over whole strings and ordered containers, to check the
// reader's packed codes and flat tables against.
struct PlainPair {
    // codes holds whole code strings, so distinctness is exact byte equality.
    std::string barcode, gtin, lastSeen, article;
    std::int64_t nmId = 0;
    std::set<std::string> codes;
};

class PlainReckoning {
public:
    // NULL columns arrive as "" and 0; the checks below then skip the row or ignore the value.
    void Add(const std::string& sku, const std::string& kiz, const std::string& article, std::int64_t nmId,
             const std::string& created) {
        // Trim is shared with common/Text.h, so the edge strings added to skus are judged the same
        // way on both sides.
        const std::string barcode = Trim(sku);
        if (barcode.empty() || !KizDb::BarcodeOk(barcode)) return;
        const auto gtin = LeftmostGtin(kiz);
        if (!gtin) return;
        // A new pair gets the next slot, so Pairs() lists pairs in order of first appearance.
        auto [it, fresh] = index_.try_emplace({barcode, *gtin}, pairs_.size());
        if (fresh) pairs_.push_back(PlainPair{barcode, *gtin, "", "", 0, {}});
        PlainPair& p = pairs_[it->second];
        p.codes.insert(kiz);
        // Dates go through CompareOrdinal rather than operator>, because the dates below include
        // U+FF10 and an emoji, whose UTF-8 byte order differs from the order the reader uses.
        if (CompareOrdinal(created, p.lastSeen) > 0) p.lastSeen = created;
        if (nmId != 0) p.nmId = nmId;
        if (p.article.empty()) p.article = article;
    }
    const std::vector<PlainPair>& Pairs() const { return pairs_; }

private:
    static std::optional<std::string> LeftmostGtin(const std::string& kiz) {
        // Every start with room for "01" plus fourteen characters is tried, and the first whose
        // run is all ASCII digits wins. Example: "xx01" + kGtin1 + "21a" matches at position 2.
        // Zero bytes, non-UTF-8 bytes and letters all end a candidate.
        for (std::size_t i = 0; i + 16 <= kiz.size(); ++i) {
            if (kiz.compare(i, 2, "01") != 0) continue;
            const std::string run = kiz.substr(i + 2, 14);
            if (std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; })) return run;
        }
        return std::nullopt;
    }

    // Maps barcode and GTIN to an index into pairs_.
    std::map<std::pair<std::string, std::string>, std::size_t> index_;
    std::vector<PlainPair> pairs_;
};

}  // namespace

TEST_F(KizDbRead, RandomTablesMatchAPlainReckoning) {
    // Codes of every shape the reader treats apart — the usual "01" + GTIN + "21" + serial, codes without
    // 21, with the GTIN further in, with one serial behind different prefixes, long ones, zero bytes,
    // bytes that are not UTF-8 — mixed with copies of earlier codes, so that any two codes the reader
    // wrongly takes for one (or one it counts twice) changes a count.
    const std::vector<std::string> gtins = {"04607001234562", "14607001234569", "00000000000000",
                                            "99999999999999"};
    std::vector<std::string> barcodes;
    // Forty valid barcodes from the spaced-base scheme used above.
    for (int n = 0; n < 40; ++n)
        barcodes.push_back(WithCheckDigit(std::to_string(460700000000LL + n * 7919LL)));
    // Serial building blocks: letters of both cases, digits, "21", a zero byte, byte 0x1D, an
    // invalid 0xFF byte, a two-byte UTF-8 letter, a space and an emoji.
    const std::vector<std::string> pieces = {
        "a",    "A",    "0",        "1", "2",         "21", "9", std::string(1, '\0'),
        "\x1D", "\xFF", "\xD0\x96", " ", "\U0001F600"};
    // Strings glued around a barcode; whichever of them Trim removes, both sides remove alike.
    const std::vector<std::string> edges = {"", " ", "\t", "\u00A0", "\u3000", "\u200B"};
    const std::vector<std::string> prefixes = {"xx",   "01",  "0", "21", "\x1D", std::string(1, '\0'),
                                               "\xFF", "\xD0"};
    // Besides ISO forms, some dates share a long run of one character and differ only at the very
    // end.
    const std::vector<std::string> dates = {"2024-09-30T23:59:59Z",
                                            "2024-10-02T00:00:00Z",
                                            "2024-10-02",
                                            "\uFF10",
                                            "\U0001F600",
                                            "",
                                            std::string(70, '2') + "z",
                                            std::string(70, '2') + "y",
                                            std::string(62, '3')};

    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Seeding with the loop counter makes each of the twelve runs repeatable.
        std::mt19937_64 rng(seed);
        auto pick = [&rng](const auto& pool) -> const auto& {
            return pool[rng() % pool.size()];
        };
        auto chance = [&rng](int percent) { return static_cast<int>(rng() % 100) < percent; };
        // Odd seeds use feed and even seeds archive; seeds divisible by three drop the article
        // column.
        const std::string table = seed % 2 ? "feed" : "archive";
        const bool withArticle = seed % 3 != 0;

        std::filesystem::remove(path);
        Make("CREATE TABLE " + table + " (sku, kiz" + (withArticle ? ", article" : "") +
             ", nm_id, created_at)");
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        // Numbered parameters keep the bind indexes fixed whether or not article is present: ?1
        // sku, ?2 kiz, ?3 nm_id, ?4 article, ?5 created_at.
        SQLite::Statement ins(db, "INSERT INTO " + table + " (sku, kiz" + (withArticle ? ", article" : "") +
                                      ", nm_id, created_at) VALUES (?1, ?2" + (withArticle ? ", ?4" : "") +
                                      ", ?3, ?5)");
        PlainReckoning plain;
        std::vector<std::string> earlier;
        // Each seed inserts 1000 to 4999 rows.
        const int rows = 1000 + static_cast<int>(rng() % 4000);
        for (int i = 0; i < rows; ++i) {
            ins.reset();
            ins.clearBindings();

            std::string sku;
            const int skuShape = static_cast<int>(rng() % 10);
            // Shape 0 leaves sku NULL, and the plain side gets ""; shapes 5 to 9 bind a valid
            // barcode as text.
            if (skuShape == 0) {  // NULL
            } else if (skuShape == 1) {
                sku = pick(barcodes);
                // A barcode stored as an integer must read back as the same decimal text.
                ins.bind(1, static_cast<std::int64_t>(std::stoll(sku)));
            } else {
                sku = pick(barcodes);
                // Index 12 is the check digit; adding one modulo ten always makes it wrong.
                if (skuShape == 2) sku[12] = static_cast<char>('0' + (sku[12] - '0' + 1) % 10);
                if (skuShape == 3) sku = pick(edges) + sku + pick(edges);
                // Drops the check digit, leaving twelve digits.
                if (skuShape == 4) sku.pop_back();
                ins.bind(1, sku);
            }

            std::string kiz;
            // About 40% of codes copy an earlier one, so any miscount of duplicates shows.
            if (!earlier.empty() && chance(40)) {
                kiz = pick(earlier);
            } else {
                std::string serial;
                for (int n = static_cast<int>(rng() % 18); n > 0; --n)
                    serial += pick(pieces);
                const std::string& gtin = pick(gtins);
                switch (rng() % 8) {
                    case 0:
                        kiz = "01" + gtin + serial;
                        break;
                    case 1:
                        kiz = pick(prefixes) + "01" + gtin + "21" + serial;
                        break;
                    case 2:
                        kiz = "01" + gtin + "21" + serial + std::string(20 + rng() % 100, 'L');
                        break;
                    case 3:
                        kiz = "01" + gtin.substr(0, 13) + "x21" + serial;
                        break;  // no GTIN
                    default:
                        kiz = "01" + gtin + "21" + serial;
                        break;
                }
            }
            // The code is remembered before the NULL case clears it, so later rows can still copy
            // it.
            earlier.push_back(kiz);
            // A NULL code stays unbound; the plain side gets "" and finds no GTIN.
            const bool kizNull = chance(3);
            if (kizNull)
                kiz.clear();
            else if (chance(10))
                ins.bind(2, kiz.data(), static_cast<int>(kiz.size()));  // a blob reads as its bytes
            else
                ins.bind(2, kiz);

            std::string article;
            if (chance(70)) {
                article = chance(30) ? "" : std::string(1, static_cast<char>('A' + rng() % 3));
                // article is bound only when the column exists. Without the column the reader
                // gives "", so the plain side clears it.
                if (withArticle) ins.bind(4, article);
            }
            if (!withArticle) article.clear();

            std::int64_t nmId = 0;
            if (chance(80)) {
                // 0 never replaces a pair's nm_id; a negative value and the int64 maximum must
                // pass through unchanged.
                const std::vector<std::int64_t> values = {0, 5, 7, -3,
                                                          std::numeric_limits<std::int64_t>::max()};
                nmId = pick(values);
                ins.bind(3, nmId);
            }

            std::string created;
            if (chance(85)) {
                created = pick(dates);
                ins.bind(5, created);
            }
            ins.exec();
            // The plain side sees each row as stored, with "" or 0 wherever the column is NULL.
            plain.Add(sku, kiz, article, nmId, created);
        }
        tx.commit();

        const auto pairs = Read(table);
        // lines.front() is only evaluated when lines is not empty.
        EXPECT_TRUE(lines.empty()) << lines.front();
        const auto& want = plain.Pairs();
        ASSERT_EQ(pairs.size(), want.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const PlainPair& w = want[i];
            ExpectPair(pairs[i], Want{w.barcode, w.gtin, static_cast<std::int32_t>(w.codes.size()), w.nmId,
                                      w.article, w.lastSeen});
        }
    }
}

TEST_F(KizDbRead, AFailureLateInTheTableGivesOneLineAndNoPairs) {
    // Thousands of good rows have been gathered when the failure comes; none of them may leak out.
    auto fill = [this](int rows) {
        std::filesystem::remove(path);
        Make("CREATE TABLE feed (sku, kiz, article, nm_id, created_at)");
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        SQLite::Statement ins(db, "INSERT INTO feed VALUES (?, ?, 'A', 1, '2024')");
        for (int i = 0; i < rows; ++i) {
            ins.reset();
            ins.bind(1, i % 2 ? kBarA : kBarB);
            ins.bind(2, Kiz(kGtin1, std::to_string(i) + std::string(40, 'p')));
            ins.exec();
        }
        tx.commit();
    };

    fill(5000);
    // After 5000 good rows, the added row's nm_id is a one-byte blob, which the reader rejects as
    // not a whole number.
    SQLite::Database(path, SQLite::OPEN_READWRITE)
        .exec("INSERT INTO feed VALUES ('" + std::string(kBarA) + "', '" + Kiz(kGtin1, "z") +
              "', '', x'00', '')");
    lines.clear();
    EXPECT_TRUE(Read().empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "  [feed] не прочитано: значение nm_id не является целым числом");

    // A damaged page late in the file fails the step loop itself.
    fill(20000);
    // Before damage, the 20000 rows read as the two pairs.
    ASSERT_EQ(Read().size(), 2u);
    {
        std::string bytes = test::ReadFile(path);
        ASSERT_GT(bytes.size(), 40000u);
        // Overwrites the bytes from 20000 to 8192 before the end with one filler byte. The start
        // of the file stays intact, so it still opens and the failure comes only while stepping
        // through rows.
        std::fill(bytes.end() - 20000, bytes.end() - 8192, '\xA5');
        test::WriteFile(path, bytes);
    }
    lines.clear();
    EXPECT_TRUE(Read().empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("  [feed] не прочитано: ")) << lines[0];
    EXPECT_NE(lines[0].find("malformed"), std::string::npos) << lines[0];
}

namespace {

// A database as the program writes it: `feed` and `archive` marks of one barcode, one GTIN, each mark a
// code of its own; enough feed marks for the table to span many pages.
void WriteMarks(const std::filesystem::path& db, int feed, int archive) {
    // All rows share kBarA and kGtin1, so each table reads as one pair.
    const HmDb::Connection c = HmDb::Open(db);
    const std::string now = HmDb::NowIso();
    // Rows with i below feed go to feed and the rest to archive. The serial "s" plus i makes every
    // code distinct.
    for (int i = 0; i < feed + archive; ++i)
        HmDb::Insert(*c, i < feed ? "feed" : "archive",
                     MetkaRow(1000 + i, Kiz(kGtin1, "s" + std::to_string(i)), i, "rid", 42, kBarA, "ART",
                              "2025-01-01T00:00:00Z", "complete", "sold"),
                     now);
}

// Shared ending of the Damaged and NotADatabase texts.
const std::string kRemoveAndCollect =
    "Удалите его и соберите ленту и архив заново — собранные связки вернутся при следующем сборе.";

// What the reader makes of one damaged database: the failures of both tables, the old form's lines, and
// the quick look. The file itself is left as it was.
struct DamageCase {
    const char* name;
    // Builds the file under test in a fresh folder; it may also leave no file at all.
    std::function<void(const std::filesystem::path& db)> make;
    // What the feed's failure says (none: no failure), given the file's path and folder.
    std::function<std::optional<std::string>(const std::string& file, const std::string& folder)> feed;
    const char* feedLine;  // the sink's line for the feed, or none
    bool archiveFails;     // with the same text as the feed; else it is read whole
    std::size_t archivePairs;
    // The DbState Look must report for the file.
    KizDb::DbState look;
};

void ExpectReadOf(const std::filesystem::path& db, const DamageCase& c) {
    SCOPED_TRACE(c.name);
    // With no file the snapshot is empty, and the final check looks at the folder instead.
    const std::string before = std::filesystem::exists(db) ? test::ReadFile(db) : "";
    std::vector<std::string> lines;
    const LineSink sink = [&](std::string_view l) { lines.emplace_back(l); };

    // The feed is read first, so its sink line is lines.front().
    const KizDb::TableRead feed = KizDb::Read(db, "feed", sink);
    const KizDb::TableRead archive = KizDb::Read(db, "archive", sink);
    const auto want = c.feed(db.string(), db.parent_path().string());
    EXPECT_EQ(feed.failure, want);
    // A failed feed never yields pairs, not even those gathered before the failure.
    EXPECT_TRUE(feed.pairs.empty());
    if (c.archiveFails)
        EXPECT_EQ(archive.failure, want);
    else
        EXPECT_FALSE(archive.Failed()) << *archive.failure;
    EXPECT_EQ(archive.pairs.size(), c.archivePairs);

    // The old form keeps its contract: the same line to the sink, no pairs, nothing thrown.
    std::vector<std::string> again;
    // The older ReadTable must give exactly the same sink line, or none, and no pairs.
    EXPECT_TRUE(KizDb::ReadTable(db, "feed", [&](std::string_view l) { again.emplace_back(l); }).empty());
    if (c.feedLine) {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.feedLine);
        EXPECT_EQ(again, std::vector<std::string>{c.feedLine});
    } else {
        EXPECT_TRUE(lines.empty());
        EXPECT_TRUE(again.empty());
    }
    EXPECT_EQ(KizDb::Look(db), c.look);
    // Both reads leave the file byte for byte. With no file, nothing is created in the folder,
    // journal files included.
    if (std::filesystem::exists(db))
        EXPECT_EQ(test::ReadFile(db), before);
    else
        EXPECT_TRUE(std::filesystem::is_empty(db.parent_path()));
}

std::string Damaged(const std::string& file) {
    return "файл базы " + file + " повреждён. " + kRemoveAndCollect;
}

std::string NotADatabase(const std::string& file) {
    return "файл " + file + " — не база Hollowmere или повреждён. " + kRemoveAndCollect;
}

}  // namespace

// The reader's caller learns that a table was not read, and why, in words that name the file and what
// to do; the sink still gets its line. No database yet is no failure, and a damaged table does not
// take the other one with it.
TEST(KizDbFailure, ATableThatCannotBeReadIsAFailureAndNotAnEmptyTable) {
    using KizDb::DbState;
    // These build the expected feed failure from the file path; only the WAL case below uses the
    // folder as well.
    const auto none = [](const std::string&, const std::string&) -> std::optional<std::string> {
        return std::nullopt;
    };
    const auto damaged = [](const std::string& file, const std::string&) -> std::optional<std::string> {
        return Damaged(file);
    };
    const auto notADatabase = [](const std::string& file, const std::string&) -> std::optional<std::string> {
        return NotADatabase(file);
    };
    // Traced: with a damaged feed page, the feed fails as damaged while the three archive rows
    // still read as one pair, and Look says Readable. Cut in half or overwritten at its start,
    // both tables fail and Look says Unreadable.
    const DamageCase cases[] = {
        {"no database yet", [](const auto&) {}, none, nullptr, false, 0, DbState::Missing},
        {"a page of the feed's rows damaged",
         [](const auto& db) {
             WriteMarks(db, 300, 3);
             test::DamageRowsOf(db, "feed");
         },
         damaged, "  [feed] не прочитано: database disk image is malformed", false, 1, DbState::Readable},
        {"a text file", [](const auto& db) { test::WriteFile(db, "не база, а просто текст\n"); },
         notADatabase, "  [feed] не прочитано: file is not a database", true, 0, DbState::Unreadable},
        {"cut in half",
         [](const auto& db) {
             WriteMarks(db, 300, 300);
             test::CutInHalf(db);
         },
         damaged, "  [feed] не прочитано: database disk image is malformed", true, 0, DbState::Unreadable},
        {"its start overwritten",
         [](const auto& db) {
             WriteMarks(db, 300, 3);
             test::OverwriteStart(db);
         },
         notADatabase, "  [feed] не прочитано: file is not a database", true, 0, DbState::Unreadable},
        {"a table of another shape",
         [](const auto& db) {
             // The feed lacks nm_id before HmDb::Open runs on the file. The failure then reads as
             // a general database error rather than damage, and archive reads without failure and
             // gives no pairs.
             SQLite::Database(db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
                 .exec("CREATE TABLE feed (sku, kiz, article, created_at)");
             HmDb::Open(db);
         },
         [](const std::string& file, const std::string&) -> std::optional<std::string> {
             return "ошибка базы " + file +
                    ": no such column: nm_id. Если ошибка повторится, удалите файл базы и соберите ленту и "
                    "архив заново.";
         },
         "  [feed] не прочитано: no such column: nm_id", false, 0, DbState::Readable},
    };
    // Each case gets its own folder, so the empty-folder check sees only that case's files.
    for (const DamageCase& c : cases) {
        test::TempDir dir;
        const std::filesystem::path db = dir.path() / "fbs_kiz.db";
        c.make(db);
        ExpectReadOf(db, c);
    }
}

// The WAL journal's companion files are made beside the database even to read it; in a folder that
// takes no new file the database does not open.
// A path the system cannot look up (here a link to itself) is no "database not collected yet".
TEST(KizDbFailure, APathThatCannotBeLookedUpIsNotAMissingDatabase) {
    test::TempDir dir;
    const std::filesystem::path db = dir.path() / "fbs_kiz.db";
    std::error_code ec;
    // A link named like the database that points to itself cannot be resolved, so looking the path
    // up fails instead of finding nothing.
    std::filesystem::create_symlink(db, db, ec);
    if (ec) GTEST_SKIP() << "this system makes no links: " << ec.message();
    std::vector<std::string> lines;
    const KizDb::TableRead read = KizDb::Read(db, "feed", [&](std::string_view l) { lines.emplace_back(l); });
    ASSERT_TRUE(read.failure.has_value());
    // The text begins with the path and must not present the file as simply missing; Look agrees
    // below.
    EXPECT_TRUE(read.failure->starts_with("не удаётся открыть базу " + db.string() + ": нет доступа"))
        << *read.failure;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("  [feed] не прочитано: ")) << lines[0];
    EXPECT_EQ(KizDb::Look(db), KizDb::DbState::Unreadable);
}

TEST(KizDbFailure, AWalDatabaseInAFolderThatTakesNoFilesIsNotRead) {
    test::TempDir dir;
    // The database sits in its own subfolder, so only that folder is closed to new files.
    const std::filesystem::path db = dir.path() / "cab" / "fbs_kiz.db";
    // WriteMarks makes the database through HmDb, with three rows in each table.
    WriteMarks(db, 3, 3);
    // The folder stays closed while closed lives.
    const test::FolderTakingNoFiles closed(db.parent_path());
    if (!closed.Held()) GTEST_SKIP() << "this system lets the test add files to any folder";
    // The expected text names both the file and its folder. Both tables fail with SQLite's "unable
    // to open database file", and Look reports Unreadable.
    ExpectReadOf(
        db, {"WAL database, folder takes no files", [](const auto&) {},
             [](const std::string& file, const std::string& folder) -> std::optional<std::string> {
                 return "не удаётся открыть базу " + file + ": нет доступа к ней или к папке " + folder +
                        " (в папке базы нужны права на запись — рядом с ней создаются файлы -wal и -shm). "
                        "Дайте права на запись в эту папку и повторите.";
             },
             "  [feed] не прочитано: unable to open database file", true, 0, KizDb::DbState::Unreadable});
}
