#pragma once
// The readers of members of marketplace answers and product cards, named by how they treat a member of
// another kind. The lenient ones read what the marketplace may send either way (a number as text, a
// numeric string as a number); the strict ones take a member only in its own kind, as the card-update
// body and the group-refusal analysis do. Both read a missing member, or one of a kind they do not take,
// as nothing; only a number that cannot be a card id is an error, because guessing there would attach
// data to the wrong card.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Json.h"

namespace hm::JsonRead {

// The text of a string member, or the raw text of a number member exactly as written (1.50 stays
// "1.50"). Nothing when the element is not an object, the member is missing or of another kind.
std::optional<std::string> LenientText(const Json& element, std::string_view name);

// A signed 64-bit member: a number written as a whole value in range, or a string holding one (white
// space around it and a leading sign allowed); nothing for an unparsable string or another kind.
// A number written with a fraction or an exponent, or out of range, throws FormatError.
std::optional<std::int64_t> LenientInt64(const Json& element, std::string_view name);

// The text of a string member only: a number is nothing here.
std::optional<std::string> StrictText(const Json& element, std::string_view name);

// A number member only: a numeric string is nothing here. A number that is not a whole 64-bit value
// throws FormatError.
std::optional<std::int64_t> StrictInt64(const Json& element, std::string_view name);

// The text of an element that must be a string or null (a size's code in "skus"): null is the empty
// text; any other kind throws JsonError.
std::string_view TextOrNull(const Json& element);

// The whole 64-bit value of a JSON number; FormatError when it is not one. `what` names the value in
// the message.
std::int64_t WholeNumber(const Json& number, std::string_view what);

}  // namespace hm::JsonRead
