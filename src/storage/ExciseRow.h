#pragma once
#include <cstdint>
#include <string>

namespace hm {

// One line of the marketplace's excise report as the program uses it.
struct ExciseRow {
    std::string Barcode;
    std::string ExciseShort;  // the short marking code of the unit
    std::string Srid;
    std::int64_t NmId = 0;  // 0 when the report gives none
};

}  // namespace hm
