/*
 * Checks HmDb against real SQLite files in a temporary folder. It covers the schema text, what
 * Open creates and configures, first-write-wins inserts into feed and archive, refused table
 * names, and the quiet and strict row counts. It also covers the short names its failures carry,
 * the KizDb reader over the same file, and NowIso's format. Most tests use the HmDbFile fixture,
 * whose path lies two folders deep so that Open must create them. DamageRowsOf spoils files on
 * disk, and the virtual clock fixes the time NowIso reads.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "common/Clock.h"
#include "common/Error.h"
#include "storage/DbError.h"
#include "storage/HmDb.h"
#include "storage/KizDb.h"
#include "support/DamagedDb.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

using namespace hm;

namespace {

// This is a code in its short form, the 01 group with a GTIN followed by the 21 serial. Storage
// cuts a scanned code down to this form.
const std::string kShort =
    "0104607001234562"
    "21Ab3";
// This is UTC with seven fraction digits, the form NowIso produces.
const std::string kNow = "2024-05-01T10:20:30.1234567Z";

// Every column is filled here; only the mark, the code and the supplier status vary between calls.
MetkaRow Full(std::int64_t metka, std::string kiz, std::string status) {
    return MetkaRow(metka, std::move(kiz), 111, "rid-1", 222, "4607001234562", "ART-1",
                    "2024-04-30T08:00:00Z", std::move(status), "sold");
}

// Only the mark is given, and every other column is absent.
MetkaRow Bare(std::int64_t metka) {
    return MetkaRow(metka, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt);
}

class HmDbFile : public ::testing::Test {
protected:
    test::TempDir dir;
    // Neither folder exists yet, so Open has to create both.
    std::string path = (dir.path() / "cab" / "nested" / "fbs_kiz.db").string();
};

}  // namespace

TEST(HmDbSchema, IsSeventeenLinesWithoutAFinalLineFeed) {
    const std::string schema = HmDb::kSchema;
    // Seventeen lines have sixteen line feeds between them when none ends the text.
    EXPECT_EQ(std::count(schema.begin(), schema.end(), '\n'), 16);
    EXPECT_TRUE(schema.starts_with("CREATE TABLE IF NOT EXISTS feed (\n    metka INTEGER PRIMARY KEY,\n"));
    EXPECT_TRUE(
        schema.ends_with(");\nCREATE INDEX IF NOT EXISTS idx_archive_created ON archive(created_at);"));
}

TEST_F(HmDbFile, OpenCreatesFolderFileTablesAndIndexAndReopensUnchanged) {
    {
        auto db = HmDb::Open(path);
        EXPECT_TRUE(db->tableExists("feed"));
        EXPECT_TRUE(db->tableExists("archive"));
        EXPECT_EQ(
            db->execAndGet(
                  "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='idx_archive_created'")
                .getInt(),
            1);
        // Open sets WAL journaling, NORMAL syncing (reported as 1) and a five-second busy time-out
        // on its connection.
        EXPECT_EQ(db->execAndGet("PRAGMA journal_mode").getString(), "wal");
        EXPECT_EQ(db->execAndGet("PRAGMA synchronous").getInt(), 1);  // NORMAL
        EXPECT_EQ(db->execAndGet("PRAGMA busy_timeout").getInt(), 5000);
        EXPECT_TRUE(HmDb::InsertFeed(*db, Full(1, kShort, "new"), kNow));
    }
    // This reads every schema record through a separate read-only connection, so the schema can be
    // compared before and after a reopen.
    const auto master = [&] {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
        std::string all;
        while (q.executeStep())
            all += q.getColumn(0).getString() + q.getColumn(1).getString() + q.getColumn(2).getString();
        return all;
    };
    const std::string before = master();
    // Reopening must neither rewrite the schema nor lose the row already written.
    HmDb::Open(path);
    EXPECT_EQ(master(), before);
    EXPECT_EQ(HmDb::CountRows(path, "feed"), 1);
}

TEST_F(HmDbFile, FirstWriteOfAStickerNumberWins) {
    auto db = HmDb::Open(path);
    // The scanned form adds 91 and 92 groups after GS (\x1D) separators, and storage must drop
    // them.
    const std::string scanned = kShort +
                                "\x1D"
                                "91K7Q2"
                                "\x1D"
                                "92zzzz";
    EXPECT_TRUE(HmDb::InsertFeed(*db, Full(42, scanned, "new"), kNow));
    // A second insert of mark 42 returns false and leaves the first row as it was, even with
    // another code, status and time.
    EXPECT_FALSE(HmDb::InsertFeed(*db,
                                  Full(42,
                                       "0199999999999999"
                                       "21Zz",
                                       "complete"),
                                  "2025-01-01T00:00:00.0000000Z"));
    // The archive is a table of its own, so mark 42 goes in there once, and the first write wins
    // there as well.
    EXPECT_TRUE(HmDb::Insert(*db, "archive",
                             Full(42,
                                  "0199999999999999"
                                  "21Zz",
                                  "complete"),
                             "later"));
    EXPECT_FALSE(HmDb::Insert(*db, "archive", Full(42, kShort, "new"), kNow));

    SQLite::Statement q(*db,
                        "SELECT kiz, order_id, rid, nm_id, sku, article, created_at, sup_status, wb_status, "
                        "first_seen, last_seen FROM feed WHERE metka = 42");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), kShort);  // stored in its short form
    EXPECT_EQ(q.getColumn(1).getInt64(), 111);
    EXPECT_EQ(q.getColumn(2).getString(), "rid-1");
    EXPECT_EQ(q.getColumn(3).getInt64(), 222);
    EXPECT_EQ(q.getColumn(4).getString(), "4607001234562");
    EXPECT_EQ(q.getColumn(5).getString(), "ART-1");
    EXPECT_EQ(q.getColumn(6).getString(), "2024-04-30T08:00:00Z");
    EXPECT_EQ(q.getColumn(7).getString(), "new");
    EXPECT_EQ(q.getColumn(8).getString(), "sold");
    // Both first_seen and last_seen keep the first insert's time, so the refused insert did not
    // touch last_seen.
    EXPECT_EQ(q.getColumn(9).getString(), kNow);
    EXPECT_EQ(q.getColumn(10).getString(), kNow);
    EXPECT_EQ(db->execAndGet("SELECT sup_status FROM archive WHERE metka = 42").getString(), "complete");
}

TEST_F(HmDbFile, AbsentValuesAreStoredAsNullAndAnAbsentCodeAsEmpty) {
    auto db = HmDb::Open(path);
    // A negative mark is accepted like any other.
    ASSERT_TRUE(HmDb::InsertFeed(*db, Bare(-7), kNow));
    SQLite::Statement q(
        *db,
        "SELECT kiz, typeof(order_id), typeof(rid), typeof(nm_id), typeof(sku), typeof(article), "
        "typeof(created_at), typeof(sup_status), typeof(wb_status), first_seen FROM feed");
    ASSERT_TRUE(q.executeStep());
    // The absent code reads back as an empty string, not as NULL.
    EXPECT_EQ(q.getColumn(0).getString(), "");
    // Columns 1 to 8 hold typeof() results, and each must be "null".
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(q.getColumn(i).getString(), "null") << i;
    EXPECT_EQ(q.getColumn(9).getString(), kNow);
}

TEST_F(HmDbFile, TableNamesOtherThanTheMarkTablesAreRefused) {
    auto db = HmDb::Open(path);
    // An injected statement, a name differing only in case, a system table and the empty name are
    // each refused, and none of them counts rows.
    for (const char* table : {"feed; DROP TABLE feed", "Feed", "sqlite_master", ""}) {
        EXPECT_THROW(HmDb::Insert(*db, table, Full(1, kShort, "new"), kNow), ArgumentError) << table;
        EXPECT_EQ(HmDb::CountRows(path, table), 0) << table;
    }
    // The injected DROP never ran.
    EXPECT_TRUE(db->tableExists("feed"));
    EXPECT_EQ(HmDb::CountRows(path, "feed"), 0);
}

TEST_F(HmDbFile, CountRowsIsZeroOnEveryFault) {
    EXPECT_EQ(HmDb::CountRows(path, "feed"), 0);  // missing file
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::string other = dir / "other.db";
    SQLite::Database(other, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE x (a)");
    EXPECT_EQ(HmDb::CountRows(other, "feed"), 0);  // no such table
    const std::string junk = dir / "junk.db";
    // These are 4096 bytes that are not a database, enough to fill a header.
    test::WriteFile(junk, std::string(4096, 'x'));
    EXPECT_EQ(HmDb::CountRows(junk, "archive"), 0);

    // An open database with empty tables also counts 0, so the quiet count alone cannot tell a
    // fault from an empty table.
    auto db = HmDb::Open(path);
    EXPECT_EQ(HmDb::CountRows(path, "feed"), 0);
    EXPECT_EQ(HmDb::CountRows(path, "archive"), 0);
    for (int i = 1; i <= 3; ++i)
        HmDb::Insert(*db, "archive", Bare(i), kNow);
    EXPECT_EQ(HmDb::CountRows(path, "archive"), 3);
    EXPECT_EQ(HmDb::CountRows(path, "feed"), 0);
}

// The count a collection reports must be true: where the never-failing count says 0 (or counts an
// index beside a damaged table), the strict one lets the failure through.
TEST_F(HmDbFile, TheStrictCountFailsWhereTheQuietOneSaysZero) {
    // The strict count must throw a SQLite::Exception with exactly this code.
    const auto failsWith = [&](const char* table, int code) {
        try {
            HmDb::CountRowsOrThrow(path, table);
            ADD_FAILURE() << table << " counted";
        } catch (const SQLite::Exception& e) {
            EXPECT_EQ(e.getErrorCode(), code) << table << ": " << e.what();
        }
    };
    failsWith("feed", SQLITE_CANTOPEN);  // missing file
    // The strict count does not create a missing file.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_THROW(HmDb::CountRowsOrThrow(path, "sqlite_master"), ArgumentError);
    {
        auto db = HmDb::Open(path);
        const std::string now = HmDb::NowIso();
        // Marks 1 to 300 go to feed and 301 to 600 to archive, each with a code made distinct by
        // its number.
        for (int i = 1; i <= 600; ++i)
            HmDb::Insert(*db, i <= 300 ? "feed" : "archive", Full(i, kShort + std::to_string(i), "new"), now);
    }
    EXPECT_EQ(HmDb::CountRowsOrThrow(path, "feed"), 300);
    EXPECT_EQ(HmDb::CountRowsOrThrow(path, "archive"), 300);

    test::DamageRowsOf(path, "feed");
    test::DamageRowsOf(path, "archive");
    // The quiet count hides the damage to feed as 0.
    EXPECT_EQ(HmDb::CountRows(path, "feed"), 0);
    // The archive's index of creation dates is whole, and a count may walk that instead of the rows.
    EXPECT_EQ(HmDb::CountRows(path, "archive"), 300);
    failsWith("feed", SQLITE_CORRUPT);
    failsWith("archive", SQLITE_CORRUPT);
    // Rows added past the damage still go in: only a count that reads the table notices it.
    {
        auto db = HmDb::Open(path);
        // The insert still succeeds on the damaged file.
        EXPECT_TRUE(HmDb::InsertFeed(*db, Full(1000, kShort, "new"), kNow));
    }
    failsWith("feed", SQLITE_CORRUPT);

    const std::string other = dir / "other.db";
    SQLite::Database(other, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE x (a)");
    // A missing table throws here, where the quiet count returned 0.
    EXPECT_THROW(HmDb::CountRowsOrThrow(other, "feed"), SQLite::Exception);  // no such table
}

TEST_F(HmDbFile, OpenLetsItsErrorsThrough) {
    const std::string blocker = dir / "blocker";
    test::WriteFile(blocker, "a file where a folder should be");
    // A file in the place of a folder makes creating the folders fail.
    EXPECT_ANY_THROW(HmDb::Open(blocker + "/fbs_kiz.db"));
    const std::string junk = dir / "junk.db";
    test::WriteFile(junk, std::string(4096, 'x'));
    EXPECT_ANY_THROW(HmDb::Open(junk));
}

// The database's own failures are named by storage, the file system's by common.
TEST_F(HmDbFile, ItsFailuresCarryTheirShortNames) {
    const std::string blocker = dir / "blocker";
    test::WriteFile(blocker, "a file where a folder should be");
    const std::string junk = dir / "junk.db";
    test::WriteFile(junk, std::string(4096, 'x'));
    // The blocker fails in the file system and is named IoError, while the junk file fails inside
    // SQLite and is named SqliteError.
    const struct {
        std::string path;
        const char* kind;
    } cases[] = {{blocker + "/fbs_kiz.db", "IoError"}, {junk, "SqliteError"}};
    for (const auto& c : cases) {
        try {
            HmDb::Open(c.path);
            ADD_FAILURE() << c.path << " opened";
        } catch (const std::exception& e) {
            EXPECT_EQ(ErrorKind(e), c.kind) << e.what();
            // DescribeError prefixes the message with its kind and a colon.
            EXPECT_EQ(DescribeError(e), std::string(c.kind) + ": " + e.what());
        }
    }
    // Kind returns null for any failure that is not SQLite's.
    EXPECT_EQ(DbError::Kind(std::runtime_error("not the database's")), nullptr);
    EXPECT_STREQ(DbError::Kind(SQLite::Exception("the database's")), "SqliteError");
}

TEST_F(HmDbFile, TheReaderReadsWhatTheWriterWrote) {
    auto db = HmDb::Open(path);
    const std::string gtin = "04607001234562";
    // Three codes share one GTIN with different serials and the same barcode padded with spaces,
    // and only the third has an nm_id.
    for (int i = 0; i < 3; ++i)
        HmDb::Insert(*db, "archive",
                     MetkaRow(100 + i,
                              "01" + gtin + "21serial" + std::to_string(i) +
                                  "\x1D"
                                  "91AB12\x1D"
                                  "92tail",
                              i, std::nullopt, i == 2 ? std::optional<std::int64_t>(555) : std::nullopt,
                              " 4607001234562 ", "ART", "2024-10-0" + std::to_string(i + 1), std::nullopt,
                              std::nullopt),
                     kNow);
    // The reader opens its own read-only connection while the writer's is still open.
    std::vector<std::string> lines;
    // The callback receives lines of text, and none arrive for these well-formed rows.
    const auto pairs = KizDb::ReadTable(path, "archive", [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_TRUE(lines.empty());
    // The three codes group into a single pair.
    ASSERT_EQ(pairs.size(), 1u);
    // The barcode comes back without its surrounding spaces.
    EXPECT_EQ(pairs[0].Barcode, "4607001234562");
    EXPECT_EQ(pairs[0].Gtin, gtin);
    EXPECT_EQ(pairs[0].KizCount, 3);
    // The one row that has an nm_id supplies it for the pair.
    EXPECT_EQ(pairs[0].NmId, 555);
    EXPECT_EQ(pairs[0].Article, "ART");
    // LastSeen is the latest created_at of the three, 2024-10-03.
    EXPECT_EQ(pairs[0].LastSeen, "2024-10-03");
    // The empty feed table gives no pairs.
    EXPECT_TRUE(KizDb::ReadTable(path, "feed").empty());
}

TEST(HmDbTime, NowIsoIsUtcWithSevenFractionDigits) {
    using namespace std::chrono;
    ScopedVirtualClock clock;
    const TimePoint at = sys_days{2024y / 5 / 1} + 10h + 20min + 30s + 123456789ns;
    // Advancing by the difference sets the virtual clock to exactly `at`.
    clock->Advance(at - clock->Now());
    // 123456789 ns shows as 1234567, so the last two digits are cut off, not rounded, since
    // rounding would give 1234568.
    EXPECT_EQ(HmDb::NowIso(), "2024-05-01T10:20:30.1234567Z");
    // This moves the clock to the next whole second, at + 1s minus its fraction.
    clock->Advance(at + 1s - 123456789ns - clock->Now());
    // A whole second still shows all seven fraction digits as zeros.
    EXPECT_EQ(HmDb::NowIso(), "2024-05-01T10:20:31.0000000Z");
}
