#pragma once
// Writer of a cabinet's order-mark database ("fbs_kiz.db"): tables "feed" and "archive", one row per
// sticker number, the first write wins.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "storage/MetkaRow.h"

namespace hm::HmDb {

using Connection = std::unique_ptr<SQLite::Database>;

// The schema script, run on every open.
extern const std::string kSchema;

// Creates the folder and the file as needed, sets the busy time-out, WAL journal and synchronous=NORMAL,
// and ensures the schema. Errors reach the caller.
Connection Open(const std::filesystem::path& path);
void EnsureSchema(SQLite::Database& db);
// Current UTC time, ISO 8601 with seven fraction digits and Z.
std::string NowIso();
// True when a new row was written, false when the table already holds the sticker number.
bool Insert(SQLite::Database& db, std::string_view table, const MetkaRow& row, const std::string& now);
inline bool InsertFeed(SQLite::Database& db, const MetkaRow& row, const std::string& now) {
    return Insert(db, "feed", row, now);
}
// Row count of a table through a read-only connection; 0 on any fault.
std::int64_t CountRows(const std::filesystem::path& path, std::string_view table) noexcept;
// The same count for a caller that must know it is true: every fault reaches the caller, a missing
// file or table included. It walks the table itself, not a smaller index of it, so a damaged page of
// the rows fails it as it would fail their reader; it waits for a lock as the reader does.
std::int64_t CountRowsOrThrow(const std::filesystem::path& path, std::string_view table);

// The only names that ever reach SQL text; anything else is refused before a statement is built.
bool IsMarkTable(std::string_view table) noexcept;

}  // namespace hm::HmDb
