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
// Reads "feed" or "archive" (no other name is accepted). Never throws and never creates a file; a
// table that cannot be read gives an empty list and one "не прочитано" line to the sink.
std::vector<PairStat> ReadTable(const std::filesystem::path& dbPath, std::string_view table,
                                const LineSink& sink = {});

}  // namespace hm::KizDb
