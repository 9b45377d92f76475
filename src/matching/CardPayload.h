#pragma once
// The body of a card update: the card as the cards list returned it, with the chosen GTINs appended to
// the codes of its sizes, its vendor code trimmed, and nothing the update does not need. A size that
// already carries a valid GTIN never gets a second one, and no code is ever taken away.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/Json.h"
#include "common/JsonRead.h"

namespace hm::CardPayload {

// Barcode → GTINs to append to the size that lists the barcode, compared exactly.
using GtinMap = std::unordered_map<std::string, std::vector<std::string>>;

// Members, in order: "nmID", "vendorCode", "kizMarked", "brand", "title", "description", "sizes", then
// "dimensions" and "characteristics" when anything of them remains. Writes its notes to the operation
// log. A card, size or characteristic that is not an object and a code that is neither a string nor null
// throw JsonError; an id that is a number but not a whole 64-bit value throws FormatError.
Json Build(const Json& card, const GtinMap& map);

// A characteristic value as the update carries it: an array keeps the converted elements that are not
// none, anything else goes through Scalar.
std::optional<Json> ValueOf(const Json& element);
// A string stays a string, a number becomes a double, true and false stay; anything else is none.
std::optional<Json> Scalar(const Json& element);

// "techSize: [code, code]" for every size of a body, as the dry run prints it.
std::vector<std::string> SizesText(const Json& body);

// JsonRead's strict readers under the builder's own names; its code calls them by behaviour.
inline constexpr auto& Str = JsonRead::StrictText;
inline constexpr auto& Long = JsonRead::StrictInt64;

}  // namespace hm::CardPayload
