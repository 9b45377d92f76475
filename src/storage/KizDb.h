#pragma once
// Reader of a cabinet's order-mark database: one mark table into barcode–GTIN pairs with the number of
// distinct marking codes behind each.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/LineSink.h"
#include "storage/PairStat.h"

namespace hm::KizDb {

// The 14 digits of the leftmost "01" + 14 ASCII digits anywhere in the code; nothing when there is none.
std::optional<std::string> GtinFrom(std::string_view kiz);
// A 13-digit ASCII barcode whose last digit is the EAN-13 check digit of the first 12.
bool BarcodeOk(std::string_view barcode) noexcept;
// One mark table as read: its pairs, or what kept it from being read.
struct TableRead {
    std::vector<PairStat> pairs;
    // Set when the table could not be read, and pairs is then empty: the cause and what to do, in the
    // seller's words, naming the database file. A missing file is no database yet, not a failure.
    std::optional<std::string> failure;

    bool Failed() const noexcept { return failure.has_value(); }
};
// "не прочитана лента (таблица feed): " and the failure, or the same for the archive: how Find and the
// console checks name a table that failed.
std::string UnreadText(std::string_view table, const std::string& failure);

// Reads "feed" or "archive" (no other name is accepted). Never throws and never creates a file; a
// table that cannot be read gives no pairs, the failure, and one "не прочитано" line to the sink.
TableRead Read(const std::filesystem::path& dbPath, std::string_view table, const LineSink& sink = {});
// Read's pairs alone, for a caller that learns of a failure from the sink's line.
std::vector<PairStat> ReadTable(const std::filesystem::path& dbPath, std::string_view table,
                                const LineSink& sink = {});

enum class DbState {
    Missing,     // no file: nothing collected yet
    Readable,    // it opens and its list of tables reads (or another program holds it just now)
    Unreadable,  // not a database, damaged at its start, cut short, or not to be opened here
};
// A quick look at the database, cheap enough for the moment a cabinet is chosen: it opens the file
// read-only and reads its list of tables, without waiting for a lock. Damage inside a table's rows
// passes it; only reading the table finds that. Never throws and never creates the file.
DbState Look(const std::filesystem::path& dbPath) noexcept;

}  // namespace hm::KizDb
