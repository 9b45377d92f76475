/*
 * Joins a refusal's error texts, and finds either vendor-code-space phrase by comparing
 * upper-cased forms.
 */
#include "marketplace/CardRefusal.h"

#include "common/Text.h"

namespace hm::WbApi {

std::string CardRefusal::Text() const {
    return Join(Errors, "; ");
}

bool IsVendorCodeSpace(std::string_view text) {
    // Upper-cased once, on first use; each call then upper-cases only its argument.
    static const std::string contains = ToUpperInvariant("содержится пробел");
    static const std::string remove = ToUpperInvariant("удалите пробел");
    const std::string upper = ToUpperInvariant(text);
    return upper.find(contains) != std::string::npos || upper.find(remove) != std::string::npos;
}

}  // namespace hm::WbApi
