#pragma once
// The lenient readers of marketplace answers and product cards. A missing property, or one of a kind the
// reader does not take, reads as nothing; only a number that cannot be a card id is an error, because
// guessing there would attach data to the wrong card. The marketplace client, the card index and the
// order collector all read through these.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Json.h"

namespace hm::JsonRead {

// The text of a string property, or the raw text of a number property exactly as written (1.50 stays
// "1.50"). Nothing when the element is not an object, the property is missing or of another kind.
std::optional<std::string> Str(const Json& element, std::string_view name);

// A signed 64-bit property: a number written as a whole value in range, or a string holding one (white
// space around it and a leading sign allowed); nothing for an unparsable string or another kind.
// A number written with a fraction or an exponent, or out of range, throws FormatError.
std::optional<std::int64_t> Long(const Json& element, std::string_view name);

// The text of an element that must be a string or null (a size's code in "skus"): null is the empty
// text; any other kind throws JsonError.
std::string_view TextOrNull(const Json& element);

// The whole 64-bit value of a JSON number; FormatError when it is not one. `what` names the value in
// the message.
std::int64_t WholeNumber(const Json& number, std::string_view what);

}  // namespace hm::JsonRead
