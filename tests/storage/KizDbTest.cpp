#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "storage/KizDb.h"
#include "support/TempDir.h"

using namespace hm;

namespace {

constexpr const char* kBarA = "4607001234562";
constexpr const char* kBarB = "4006381333931";
constexpr const char* kGtin1 = "04607001234562";
constexpr const char* kGtin2 = "14607001234569";

std::string Kiz(const std::string& gtin, const std::string& serial) {
    return "01" + gtin + "21" + serial;
}

struct Want {
    std::string barcode, gtin;
    std::int32_t kizCount;
    std::int64_t nmId;
    std::string article, lastSeen;
};

void ExpectPair(const PairStat& p, const Want& w) {
    SCOPED_TRACE(w.barcode + " " + w.gtin);
    EXPECT_EQ(p.Barcode, w.barcode);
    EXPECT_EQ(p.Gtin, w.gtin);
    EXPECT_EQ(p.KizCount, w.kizCount);
    EXPECT_EQ(p.NmId, w.nmId);
    EXPECT_EQ(p.Article, w.article);
    EXPECT_EQ(p.LastSeen, w.lastSeen);
}

class KizDbRead : public ::testing::Test {
protected:
    // Creates the file with one statement script, the way an older or foreign writer might have shaped it.
    void Make(const std::string& script) {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(script);
    }
    std::vector<PairStat> Read(const std::string& table = "feed") {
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
    for (const auto& c : cases)
        EXPECT_EQ(KizDb::GtinFrom(c.kiz), c.gtin) << c.kiz;
}

TEST(KizDb, BarcodeOkIsAnAsciiEan13WithItsCheckDigit) {
    for (const char* ok : {"4607001234562", "4006381333931", "5901234123457", "2000000000015"})
        EXPECT_TRUE(KizDb::BarcodeOk(ok)) << ok;
    for (const char* bad : {"4607001234563", "460700123456", "46070012345620", "", " 4607001234562",
                            "460700123456\u0662", "460700123456A"})
        EXPECT_FALSE(KizDb::BarcodeOk(bad)) << bad;
}

TEST_F(KizDbRead, MissingFileGivesNothingAndCreatesNothing) {
    EXPECT_TRUE(Read().empty());
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(KizDbRead, OnlyTheTwoMarkTablesReachSql) {
    Make(
        "CREATE TABLE feed (sku, kiz, article, nm_id, created_at);"
        "INSERT INTO feed VALUES ('" +
        std::string(kBarA) + "', '" + Kiz(kGtin1, "a") + "', '', 1, '');");
    const std::string before = test::ReadFile(path);
    for (const std::string table : {"feed; DROP TABLE feed", "feed') --", "FEED", "sqlite_master"}) {
        lines.clear();
        EXPECT_TRUE(Read(table).empty()) << table;
        ASSERT_EQ(lines.size(), 1u) << table;
        EXPECT_EQ(lines[0], "  [" + table + "] не прочитано: недопустимое имя таблицы");
    }
    EXPECT_EQ(test::ReadFile(path), before);
    EXPECT_EQ(Read().size(), 1u);
}

TEST_F(KizDbRead, TableShapes) {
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
        std::filesystem::remove(path);
        lines.clear();
        Make(c.script);
        const auto pairs = Read();
        ASSERT_EQ(pairs.size(), c.pairs);
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.line);
        } else {
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
        if (c.pairs == 1) {
            EXPECT_EQ(pairs[0].Article, std::string(c.name) == "no article" ? "" : "ART");
            EXPECT_EQ(pairs[0].NmId, 42);
            EXPECT_EQ(pairs[0].KizCount, 1);
        }
    }
}

TEST_F(KizDbRead, NotADatabaseIsReportedWithoutThrowing) {
    test::WriteFile(path, std::string(4096, 'x'));
    EXPECT_TRUE(Read("archive").empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "  [archive] не прочитано: file is not a database");
    EXPECT_TRUE(KizDb::ReadTable(path, "archive").empty());  // without a sink, quietly
}

TEST_F(KizDbRead, CardIdThatIsNoWholeNumberFailsTheTable) {
    Make(
        "CREATE TABLE feed (sku, kiz, article, nm_id, created_at);"
        "INSERT INTO feed VALUES ('" +
        std::string(kBarA) + "', '" + Kiz(kGtin1, "a") + "', '', ' 12 ', '');");
    auto pairs = Read();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].NmId, 12);

    // Also on a row that would be skipped: every row's values are read before it is judged.
    SQLite::Database(path, SQLite::OPEN_READWRITE).exec("INSERT INTO feed VALUES ('1', 'x', '', 'n/a', '')");
    EXPECT_TRUE(Read().empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("  [feed] не прочитано: ")) << lines[0];
}

TEST_F(KizDbRead, RowsAccumulateIntoPairsInOrderOfFirstAppearance) {
    Make("CREATE TABLE feed (sku, kiz, article, nm_id, created_at)");
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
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
    const auto pairs = Read("archive");
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].Barcode, kBarA);
    EXPECT_EQ(pairs[0].Article, "123");
    EXPECT_EQ(pairs[0].KizCount, 3);
    EXPECT_EQ(pairs[0].LastSeen, "\uFF10");
}

TEST_F(KizDbRead, DistinctCodesAreCountedExactlyWhateverTheirShape) {
    const std::string g = kGtin1;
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        Make("CREATE TABLE feed (sku, kiz, article, nm_id, created_at)");
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        SQLite::Statement ins(db, "INSERT INTO feed VALUES (?, ?, '', 0, '')");
        for (const auto& code : c.codes) {
            ins.reset();
            ins.bind(1, kBarA);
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
    auto ean = [](int n) {
        std::string s = std::to_string(460000000000LL + n * 7919LL);
        int sum = 0;
        for (int i = 0; i < 12; ++i)
            sum += (s[i] - '0') * (i % 2 == 0 ? 1 : 3);
        return s + static_cast<char>('0' + (10 - sum % 10) % 10);
    };
    struct Expected {
        std::string barcode, gtin, lastSeen, article;
        std::int64_t nmId = 0;
        std::set<std::string> codes;
    };
    std::vector<Expected> expected;
    std::map<std::pair<std::string, std::string>, std::size_t> index;

    Make("CREATE TABLE feed (sku, kiz, article, nm_id, created_at)");
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(db);
    SQLite::Statement ins(db, "INSERT INTO feed VALUES (?, ?, ?, ?, ?)");
    std::uint64_t x = 12345;
    auto next = [&x](std::uint64_t n) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return (x >> 33) % n;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string barcode = ean(static_cast<int>(next(3000)));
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

        auto [it, fresh] = index.try_emplace({barcode, gtin}, expected.size());
        if (fresh) expected.push_back(Expected{barcode, gtin, "", "", 0, {}});
        Expected& e = expected[it->second];
        e.codes.insert(kiz);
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
