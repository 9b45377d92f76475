#pragma once
// What Find makes of its sources: the excise report's date range, one result row per barcode of the
// cards and of the merge, and the counts its summary and status report. The console find lists the same
// barcodes with the same names through Listing.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "matching/CardIndex.h"
#include "matching/GtinFinder.h"
#include "matching/GtinRow.h"

namespace hm::FindRows {

struct Range {
    std::chrono::year_month_day from;
    std::chrono::year_month_day to;
};

// Two years ending tomorrow (local dates): from the same day two years before tomorrow; a tomorrow on
// 29 February starts on 28 February.
Range ExciseRange(std::chrono::year_month_day today);

inline constexpr const char* kNoCard = "(нет в карточках)";

// One barcode of the listing with what the merge and the cards know of it.
struct Listed {
    std::string_view barcode;
    const FoundRow* found = nullptr;                     // none when the merge has no row for it
    const std::vector<CardVariant>* variants = nullptr;  // none when no card lists it

    // The first variant: it alone gives the name, the size and whether the size has a GTIN.
    const CardVariant* Variant() const noexcept;
    // The card's name, or kNoCard; the size text, or empty.
    std::string Name() const;
    std::string Size() const;
};

// Every barcode once: the index's in its order, then the merge's that the index lacks, in merge order.
// The entries point into both, which must outlive them.
std::vector<Listed> Listing(const CardIndex::Map& index, const std::vector<FoundRow>& found);

// One row per barcode of the listing. Rows with options come first, each group in ordinal barcode
// order. The rows have no listeners yet.
GtinRowList Build(const CardIndex::Map& index, const std::vector<FoundRow>& found);

struct Counts {
    int rows = 0;    // n
    int valid = 0;   // v
    int multi = 0;   // m: more than one option
    int noGtin = 0;  // z: no option
    int inCard = 0;  // k: the size already has a GTIN
    int shared = 0;  // s: rows holding a GTIN another row holds
};
Counts Count(const GtinRowList& rows, int shared);

std::string SummaryText(const Counts& c);
std::string StatusText(const Counts& c);

}  // namespace hm::FindRows
