#pragma once
// One refusal of a card update as the marketplace's card error list reports it, and the test that tells
// a refusal for a space in the vendor code. The group-refusal analysis reads these without needing the
// rest of the marketplace client.
#include <string>
#include <string_view>
#include <vector>

namespace hm::WbApi {

// One vendor code of one error batch.
struct CardRefusal {
    std::string VendorCode;           // exactly as the list's key gives it, blanks included
    std::vector<std::string> Errors;  // in list order
    std::string UpdatedAt;            // the batch's "updatedAt"

    // The error texts joined with "; ".
    std::string Text() const;
};

// True when a refusal text says the vendor code contains a space ("содержится пробел" or "удалите
// пробел", in any mix of letter case). An absent text is the empty one.
bool IsVendorCodeSpace(std::string_view text);

}  // namespace hm::WbApi
