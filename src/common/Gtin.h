#pragma once
// The GS1 check of a GTIN-14. The card index, the card-update body and the marketplace client's presence
// check all decide "is this code a GTIN?" by it, so it lives below all of them.
#include <string_view>

namespace hm::Gtin {

// True when the text is exactly 14 ASCII digits whose last one is the GS1 check digit of the first 13.
// White space is not removed: callers that want a trimmed test trim first.
bool CheckDigitOk(std::string_view text) noexcept;

// The same test, for callers that take a predicate.
inline bool LooksLikeGtin(std::string_view text) noexcept {
    return CheckDigitOk(text);
}

}  // namespace hm::Gtin
