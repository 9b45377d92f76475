/*
 * Encodes and decodes standard base64 through OpenSSL's whole-block calls. The url-safe pair
 * reuses the standard one: it swaps the alphabet and strips or restores the padding around it.
 * IsProtectedToken reads only the leading mark of a stored token.
 */
#include "platform/TokenForm.h"

#include <openssl/evp.h>

#include "platform/Platform.h"

namespace hm::TokenForm {

std::string Base64Encode(std::string_view bytes) {
    // Four characters per three-byte group, rounded up; 5 bytes give 8 characters.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    // Padded base64 always comes in groups of four, so any other length is rejected before
    // decoding.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t size = static_cast<std::size_t>(n);
    if (text.ends_with("=="))
        size -= 2;
    else if (text.ends_with("="))
        size -= 1;
    out.resize(size);
    return out;
}

std::string Base64UrlEncode(std::string_view bytes) {
    std::string s = Base64Encode(bytes);
    while (!s.empty() && s.back() == '=')
        s.pop_back();
    for (char& c : s)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return s;
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
    std::string padded(text);
    for (char& c : padded)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    // A remainder of 2 or 3 restores the stripped padding, so "QQ" becomes "QQ==" and decodes to
    // "A". A remainder of 1 is left as it is, and Base64Decode rejects it.
    if (padded.size() % 4 == 2) padded += "==";
    if (padded.size() % 4 == 3) padded += "=";
    return Base64Decode(padded);
}

}  // namespace hm::TokenForm

namespace hm::Platform {

bool IsProtectedToken(std::string_view stored) noexcept {
    return stored.starts_with(TokenForm::kAesMark) || stored.starts_with(TokenForm::kDpapiMark);
}

}  // namespace hm::Platform
