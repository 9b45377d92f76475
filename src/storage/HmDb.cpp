#include "storage/HmDb.h"

#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "common/Clock.h"
#include "common/Error.h"
#include "common/FileIo.h"
#include "storage/DbError.h"
#include "storage/HmExtract.h"

namespace hm::HmDb {

namespace {

// The columns of both mark tables: the reader and the writer treat the two alike, so they are made from
// one definition.
constexpr std::string_view kMarkColumns =
    " (\n"
    "    metka INTEGER PRIMARY KEY,\n"
    "    kiz TEXT NOT NULL,\n"
    "    order_id INTEGER, rid TEXT, nm_id INTEGER, sku TEXT,\n"
    "    article TEXT,\n"
    "    created_at TEXT, sup_status TEXT, wb_status TEXT,\n"
    "    first_seen TEXT, last_seen TEXT\n"
    ");\n";

std::string MarkTable(std::string_view name) {
    return "CREATE TABLE IF NOT EXISTS " + std::string(name) + std::string(kMarkColumns);
}

}  // namespace

const std::string kSchema = MarkTable("feed") + MarkTable("archive") +
                            "CREATE INDEX IF NOT EXISTS idx_archive_created ON archive(created_at);";

namespace {

template <class T>
void BindOptional(SQLite::Statement& q, const char* name, const std::optional<T>& v) {
    if (v)
        q.bind(name, *v);
    else
        q.bind(name);
}

}  // namespace

bool IsMarkTable(std::string_view table) noexcept {
    return table == "feed" || table == "archive";
}

Connection Open(const std::filesystem::path& path) {
    DbError::NameInErrorKind();
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    auto db = std::make_unique<SQLite::Database>(FileIo::PathText(path),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db->exec("PRAGMA busy_timeout=5000;");
    // Autocommit inserts in the rollback journal with full sync run at about a thousand rows a second;
    // WAL with NORMAL sync is some forty times faster and can lose only the last commits on a power cut.
    db->exec("PRAGMA journal_mode=WAL;");
    db->exec("PRAGMA synchronous=NORMAL;");
    EnsureSchema(*db);
    return db;
}

void EnsureSchema(SQLite::Database& db) {
    db.exec(kSchema);
}

std::string NowIso() {
    using namespace std::chrono;
    const TimePoint now = Clock::Now();
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{floor<seconds>(now - day)};
    const auto ticks =
        static_cast<unsigned>(duration_cast<nanoseconds>(now - floor<seconds>(now)).count() / 100);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%07uZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()), ticks);
    return buf;
}

bool Insert(SQLite::Database& db, std::string_view table, const MetkaRow& row, const std::string& now) {
    // The name is pasted into the statement, so only the two tables of the schema are let through.
    if (!IsMarkTable(table)) throw ArgumentError("недопустимое имя таблицы: " + std::string(table));
    SQLite::Statement q(db,
                        "INSERT OR IGNORE INTO " + std::string(table) +
                            "\n   (metka, kiz, order_id, rid, nm_id, sku, article, created_at,"
                            "\n    sup_status, wb_status, first_seen, last_seen)"
                            "\n   VALUES ($metka,$kiz,$oid,$rid,$nm,$sku,$art,$created,$sup,$wb,$now,$now)");
    q.bind("$metka", row.Metka);
    q.bind("$kiz", HmExtract::NormalizeKiz(row.Kiz));
    BindOptional(q, "$oid", row.OrderId);
    BindOptional(q, "$rid", row.Rid);
    BindOptional(q, "$nm", row.NmId);
    BindOptional(q, "$sku", row.Sku);
    BindOptional(q, "$art", row.Article);
    BindOptional(q, "$created", row.CreatedAt);
    BindOptional(q, "$sup", row.SupStatus);
    BindOptional(q, "$wb", row.WbStatus);
    q.bind("$now", now);
    return q.exec() > 0;
}

std::int64_t CountRows(const std::filesystem::path& path, std::string_view table) noexcept {
    if (!IsMarkTable(table)) return 0;
    try {
        // SQLite takes file names as UTF-8 on every system.
        SQLite::Database db(FileIo::PathText(path), SQLite::OPEN_READONLY);
        SQLite::Statement q(db, "SELECT COUNT(*) FROM " + std::string(table));
        if (!q.executeStep()) return 0;
        return q.getColumn(0).getInt64();
    } catch (...) {
        return 0;
    }
}

std::int64_t CountRowsOrThrow(const std::filesystem::path& path, std::string_view table) {
    if (!IsMarkTable(table)) throw ArgumentError("недопустимое имя таблицы: " + std::string(table));
    DbError::NameInErrorKind();
    // Without OPEN_CREATE a missing file fails to open rather than being made empty.
    SQLite::Database db(FileIo::PathText(path), SQLite::OPEN_READONLY);
    db.exec("PRAGMA busy_timeout=5000;");
    // Counting the columns the reader reads makes SQLite decode every row, not only walk the table's
    // pages: a row whose record is damaged fails here as it would fail the next Find.
    SQLite::Statement q(db, "SELECT COUNT(*), COUNT(sku), COUNT(kiz), COUNT(nm_id), COUNT(created_at) FROM " +
                                std::string(table) + " NOT INDEXED");
    if (!q.executeStep())
        throw SQLite::Exception("нет результата подсчёта строк таблицы " + std::string(table));
    return q.getColumn(0).getInt64();
}

}  // namespace hm::HmDb
