// The database's failures in the seller's words: each real failure, made on purpose on a real file, is
// told by its cause with the file's path and what to do, chosen by the failure's code.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "common/Error.h"
#include "common/FileIo.h"
#include "storage/DbError.h"
#include "storage/HmDb.h"
#include "support/DamagedDb.h"
#include "support/TempDir.h"

using namespace hm;

namespace {

// The code ends with the mark's number, so every mark gets a distinct code, while all other fields
// stay fixed.
MetkaRow Mark(std::int64_t metka) {
    return MetkaRow(metka,
                    "0104607001234562"
                    "21s" +
                        std::to_string(metka),
                    1, "rid", 42, "4607001234562", "ART", "2025-01-01T00:00:00Z", "complete", "sold");
}

// What `fail` throws, or nothing when it does not.
std::exception_ptr Thrown(const std::function<void()>& fail) {
    try {
        fail();
    } catch (...) {
        // The failure is kept as an exception_ptr, so DbError::InSellerWords receives the very
        // object thrown, whatever its type.
        return std::current_exception();
    }
    return nullptr;
}

// Rethrowing is the only way to reach the object inside an exception_ptr.
std::string MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// ErrorKind gives the short name that telemetry groups a failure by.
std::string KindOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return ErrorKind(e);
    }
}

// This is the shared ending of the two messages that tell the seller to remove a foreign or
// damaged file.
const std::string kRemoveAndCollect =
    "Удалите его и соберите ленту и архив заново — собранные связки вернутся при следующем сборе.";

}  // namespace

TEST(DbError, RealFailuresAreToldByTheirCauseAndTheWayForward) {
    test::TempDir dir;
    const std::filesystem::path db = dir.path() / "cab" / "fbs_kiz.db";
    const std::filesystem::path text = dir.path() / "cab" / "text.db";
    const std::filesystem::path folder = dir.path() / "cab";
    // The expected messages quote paths in the form FileIo::PathText gives, so they are built from
    // it too.
    const std::string file = FileIo::PathText(db);
    // The database and its tables are created first, so the cases below fail on writing or reading
    // rather than on a missing file.
    HmDb::Open(db);
    test::WriteFile(text, "просто текст, а не база данных, и достаточно длинный для заголовка базы");

    // Each case holds a name for the trace, the path handed to InSellerWords, the action that
    // makes the failure, and the exact message expected.
    const struct {
        const char* name;
        std::filesystem::path at;  // the database the failure is told of
        std::function<void()> fail;
        std::string text;
    } cases[] = {
        {"the disk is full", db,
         [&] {
             // The database may not grow past what it has, as on a disk without room.
             const HmDb::Connection c = HmDb::Open(db);
             // This caps the file at its current page count, so the first insert that needs a new
             // page fails as it would on a full disk.
             c->exec("PRAGMA max_page_count=" + std::to_string(c->execAndGet("PRAGMA page_count").getInt()));
             // Up to 99,999 rows is far more than fits in the pages already there, so the loop
             // ends by throwing.
             for (int i = 1; i < 100000; ++i)
                 HmDb::InsertFeed(*c, Mark(i), HmDb::NowIso());
         },
         "на диске не хватает места для базы " + file +
             ". Освободите место на диске и соберите ленту и архив заново — уже собранное сохранится."},
        {"another program writes", db,
         [&] {
             const HmDb::Connection holder = HmDb::Open(db);
             // BEGIN IMMEDIATE takes the write lock at once and keeps it while `holder` lives, so
             // the second writer finds the database busy.
             holder->exec("BEGIN IMMEDIATE");
             // Without a busy time-out of its own the second writer gives up at once.
             SQLite::Database other(file, SQLite::OPEN_READWRITE);
             other.exec("INSERT INTO feed (metka, kiz) VALUES (1, '')");
         },
         "база " + file + " занята другой программой или другим окном Hollowmere. Закройте их и повторите."},
        {"a file that may only be read", db,
         [&] {
             SQLite::Database readOnly(file, SQLite::OPEN_READONLY);
             // A read-only connection refuses the insert, and that refusal is told as missing
             // write rights to the folder.
             readOnly.exec("INSERT INTO feed (metka, kiz) VALUES (1, '')");
         },
         "нет прав на запись в папку " + FileIo::PathText(folder) +
             " (или в файлы базы в ней). Дайте права на запись в эту папку и её файлы и повторите."},
        {"a folder where the file should be", folder, [&] { HmDb::Open(folder); },
         "не удаётся открыть базу " + FileIo::PathText(folder) + ": нет доступа к ней или к папке " +
             FileIo::PathText(dir.path()) +
             " (в папке базы нужны права на запись — рядом с ней создаются файлы -wal и -shm). Дайте права "
             "на "
             "запись в эту папку и повторите."},
        {"not a database", text, [&] { HmDb::Open(text); },
         "файл " + FileIo::PathText(text) + " — не база Hollowmere или повреждён. " + kRemoveAndCollect},
        {"a damaged table", db,
         [&] {
             {
                 // The block scope closes the connection before the file is damaged on disk.
                 const HmDb::Connection c = HmDb::Open(db);
                 for (int i = 1; i <= 300; ++i)
                     HmDb::Insert(*c, "archive", Mark(i), HmDb::NowIso());
             }
             test::DamageRowsOf(db, "archive");
             // The strict count reads the table itself, so the damage surfaces as an error instead
             // of a quiet 0.
             HmDb::CountRowsOrThrow(db, "archive");
         },
         "файл базы " + file + " повреждён. " + kRemoveAndCollect},
        {"a failure of the library's own words", db,
         [] { throw SQLite::Exception("значение nm_id не является целым числом"); },
         "ошибка базы " + file +
             ": значение nm_id не является целым числом. Если ошибка повторится, удалите файл базы и "
             "соберите "
             "ленту и архив заново."},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE names the case on any failure, and the raw message printed beside a
        // mismatch shows which failure was actually met.
        SCOPED_TRACE(c.name);
        const std::exception_ptr raw = Thrown(c.fail);
        ASSERT_TRUE(raw);
        // The path comes from the case, not from the exception, because the folder and text cases
        // tell of files other than `db`.
        const std::exception_ptr told = DbError::InSellerWords(raw, c.at);
        EXPECT_EQ(MessageOf(told), c.text) << MessageOf(raw);
        // Telemetry still groups it with the database's failures.
        EXPECT_EQ(KindOf(told), "SqliteError");
    }

    // Any other failure is handed on as it was.
    const std::exception_ptr other = std::make_exception_ptr(IoError("не удалось создать папку"));
    // EXPECT_EQ on exception_ptr compares identity, so this checks that the very same exception
    // comes back.
    EXPECT_EQ(DbError::InSellerWords(other, db), other);
    // A null pointer stays null, so a caller may pass on a result that holds no failure.
    EXPECT_EQ(DbError::InSellerWords(nullptr, db), nullptr);
}
