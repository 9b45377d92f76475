#pragma once
// The marketplace refuses an update for every card of a product group ("imtID") when any one card of the
// group has an error; a vendor code with a space at its edge is such an error. These pure functions warn
// before sending, find the cards to repair after a refusal, and explain a group refusal to the user.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/Json.h"

namespace hm::GroupGuard {

// "nmID" / "imtID" of a card: 0 when the card is not an object or the member is missing or not a number;
// FormatError for a number that is not a whole 64-bit value. An "imtID" of 0 means no group.
std::int64_t NmId(const Json& card);
std::int64_t ImtId(const Json& card);
// "vendorCode" of a card when it is a string, else empty.
std::string VendorCode(const Json& card);
// The vendor code is not empty and begins or ends with white space.
bool HasEdgeSpace(const Json& card);

// The cards, not selected themselves, that share a product group with a selected card and have an
// edge space in their vendor code. Order of `cards` kept.
std::vector<Json> FixableSiblings(const std::vector<Json>& cards,
                                  const std::unordered_set<std::int64_t>& selectedNmIds);

// The vendor code a group refusal names, trimmed (possibly empty); none when the text is no group refusal.
std::optional<std::string> BlockingArticle(std::string_view text);

// The cards with an edge space whose trimmed vendor code is one of the trimmed names.
std::vector<Json> OffenderCards(const std::vector<Json>& cards, const std::vector<std::string>& names);

// The status-bar explanation of the group refusals among the texts; none when none is one.
std::optional<std::string> ExplainGroupRefusals(const std::vector<std::string>& texts,
                                                const std::vector<Json>& cards);

}  // namespace hm::GroupGuard
