/*
 * Checks a GTIN-14 by the GS1 mod-10 rule, weighting the first 13 digits 3, 1, 3, … from the left.
 */
#include "common/Gtin.h"

#include "common/Text.h"

namespace hm::Gtin {

bool CheckDigitOk(std::string_view text) noexcept {
    if (text.size() != 14 || !IsAsciiDigits(text)) return false;
    int sum = 0;
    for (std::size_t i = 0; i < 13; ++i) {
        const int digit = text[i] - '0';
        sum += i % 2 == 0 ? digit * 3 : digit;
    }
    // Example: a sum of 57 needs 3; a sum of 60 needs 0, because the outer % 10 turns 10 into 0.
    return (10 - sum % 10) % 10 == text[13] - '0';
}

}  // namespace hm::Gtin
