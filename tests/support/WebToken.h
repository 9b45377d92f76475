#pragma once
// Web-token texts for the tests, made at run time so that no token-shaped text sits in a test's file.
#include <string>
#include <string_view>

#include "platform/TokenForm.h"

namespace hm::test {

// The bytes in base64url without padding, as a web token's parts are written.
inline std::string Base64Url(std::string_view bytes) {
    std::string s = TokenForm::Base64Encode(bytes);
    while (!s.empty() && s.back() == '=')
        s.pop_back();
    for (char& c : s)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return s;
}

}  // namespace hm::test
