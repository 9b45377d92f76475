#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hm {

// One GTIN choice of a stored result row.
struct FindCacheOption {
    std::string Gtin;
    std::int32_t Confirm = 0;
    std::string Sources;
};

// The stored fields of one result row of "find_cache.json".
struct FindCacheRow {
    std::string Barcode;
    std::string Name;
    std::string Size;
    std::string NmId;  // text here, unlike the excise cache
    std::int32_t Confirmations = 0;
    bool Valid = false;
    std::string Details;
    bool Check = false;
    bool CheckedByUser = false;
    bool GtinInCard = false;
    // The chosen option's GTIN; empty when none is chosen. Nothing when the file says null.
    std::optional<std::string> SelectedGtin = std::string{};
    // Nothing when the file says "Options":null (distinct from an empty list).
    std::optional<std::vector<FindCacheOption>> Options = std::vector<FindCacheOption>{};
};

// The stored form of the find-result cache.
struct FindCacheFile {
    std::string SavedAt;  // local time, "dd.MM.yyyy HH:mm"
    std::optional<std::vector<FindCacheRow>> Rows = std::vector<FindCacheRow>{};
};

}  // namespace hm
