#pragma once
// One size of one card as seen from one of its barcodes: what a result row shows of the card, and
// whether the size already carries a GTIN.
#include <cstdint>
#include <string>

namespace hm {

struct CardVariant {
    std::string Title;
    std::string Color;
    std::string TechSize;    // untrimmed, as the card holds it
    std::string WbSize;      // untrimmed
    std::string VendorCode;  // untrimmed: the edge spaces matter to the add command
    std::int64_t NmId = 0;
    bool HasGtin = false;

    // Title and colour, each trimmed, joined by a blank when both are there.
    std::string CardName() const;
    // "M (44)" when both sizes are there, otherwise whichever one is.
    std::string SizeText() const;
};

}  // namespace hm
