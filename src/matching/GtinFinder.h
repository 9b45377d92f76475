#pragma once
// The merge of the three sources of evidence into ranked GTIN options per barcode. A pair is confirmed
// only when ONE source holds at least 3 distinct marking codes for it; counts of sources never add up.
#include <cstdint>
#include <string>
#include <vector>

#include "common/LineSink.h"
#include "storage/ExciseRow.h"
#include "storage/PairStat.h"

namespace hm {

inline constexpr const char* kSourceExcise = "поставки";
inline constexpr const char* kSourceFeed = "лента";
inline constexpr const char* kSourceArchive = "архив";

// One pair as one source saw it.
struct SourceStat {
    std::string Source;
    std::int32_t Count = 0;
    std::string LastSeen;
};

// One confirmed GTIN option of a barcode.
struct GtinStat {
    std::string Gtin;
    std::string Sources;       // sources with a count of at least 3, distinct, ordinal order, ", "-joined
    std::string Fresh;         // greatest LastSeen over all the pair's sources
    std::int32_t Confirm = 0;  // highest per-source count
};

// The merge result for one barcode.
struct FoundRow {
    std::string Barcode;
    std::vector<GtinStat> Options;     // ranked
    std::vector<std::string> Dropped;  // "GTIN (count)" per unconfirmed pair
    std::string Sources;
    std::string Fresh;
    std::string SharedNote;
    std::int64_t NmId = 0;
    std::int32_t Confirmations = 0;

    std::string GtinText() const;
    std::string Details() const;
};

namespace GtinFinder {

// Per-pair accumulator of a merge.
struct PairAcc {
    std::vector<SourceStat> Stats;
    std::int64_t NmId = 0;
};

std::vector<PairStat> FromExcise(const std::vector<ExciseRow>& rows);
std::vector<FoundRow> Merge(const std::vector<PairStat>& excise, const std::vector<PairStat>& feed,
                            const std::vector<PairStat>& archive, const LineSink& sink = {});

}  // namespace GtinFinder
}  // namespace hm
