#pragma once
#include <cstdint>
#include <string>

namespace hm {

// One barcode–GTIN pair as one source of evidence sees it.
struct PairStat {
    std::string Barcode;        // 13 digits, trimmed
    std::string Gtin;           // the 14 digits after "01" in the marking code
    std::string LastSeen;       // greatest creation-date text of the pair's rows; empty for the excise source
    std::string Article;        // first non-empty vendor code seen with the pair
    std::int64_t NmId = 0;      // card id of the last row with a non-zero one
    std::int32_t KizCount = 0;  // distinct marking-code texts
};

}  // namespace hm
