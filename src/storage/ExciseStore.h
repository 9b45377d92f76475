#pragma once
// The excise-report cache "gtin_excise.json" in a cabinet's data folder: the last report of the
// cabinet, valid for 12 hours after it was saved.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/ExciseRow.h"
#include "storage/HmCabinet.h"

namespace hm::ExciseStore {

// 12 hours in the 100-ns ticks in which the cache's age is measured; an age of exactly this is valid,
// and so is an age of 0. A cache saved later than now (a clock that ran ahead) is not.
constexpr std::int64_t kValidTicks = 432'000'000'000;

struct Cached {
    std::optional<std::vector<ExciseRow>> rows;  // nothing: no valid cache
    std::string savedAt;                         // the stored "SavedAt" text, also for a stale cache
};

std::filesystem::path PathFor(const HmCabinet& cabinet);
// Never throws.
Cached Load(const HmCabinet& cabinet) noexcept;
// Load and SavedAt over the file's bytes, read as UTF-8 text (FileIo::DecodeText).
Cached LoadText(std::string_view bytes) noexcept;
// Writes the cache for the report period [from, to]; never throws, a failed write leaves the old file.
void Save(const HmCabinet& cabinet, std::chrono::year_month_day from, std::chrono::year_month_day to,
          std::span<const ExciseRow> rows) noexcept;
// The cache's time in local time as "dd.MM.yyyy HH:mm", or empty text. Never throws.
std::string SavedAt(const HmCabinet& cabinet) noexcept;
std::string SavedAtText(std::string_view bytes) noexcept;

}  // namespace hm::ExciseStore
