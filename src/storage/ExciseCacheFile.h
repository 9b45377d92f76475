#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hm {

// One report line of the excise cache "gtin_excise.json"; the four fields of an ExciseRow one to one.
struct ExciseCacheRow {
    std::string Barcode;
    std::string ExciseShort;
    std::int64_t NmId = 0;
    std::string Srid;
};

// The stored form of the excise cache.
struct ExciseCacheFile {
    std::string SavedAt;   // UTC, round-trip form "yyyy-MM-ddTHH:mm:ss.fffffffZ"
    std::string DateFrom;  // "yyyy-MM-dd", informational
    std::string DateTo;    // "yyyy-MM-dd", informational
    // Nothing when the file says "Rows":null: such a file is no usable cache.
    std::optional<std::vector<ExciseCacheRow>> Rows = std::vector<ExciseCacheRow>{};
};

}  // namespace hm
