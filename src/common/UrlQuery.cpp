/*
 * Builds the query part of a request address. Each Add percent-encodes its key and value and
 * appends them as key=value to one text, with "&" between entries, and AppendTo puts that text
 * after the path behind a "?".
 */
#include "common/UrlQuery.h"

namespace hm {

std::string UrlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            // The high four bits pick the first digit and the low four the second, so a space
            // (0x20) gives %20 and the byte 0xD0 gives %D0.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

UrlQuery& UrlQuery::Add(std::string_view key, std::string_view value) {
    if (!text_.empty()) text_ += '&';
    text_ += UrlEncode(key);
    text_ += '=';
    text_ += UrlEncode(value);
    return *this;
}

UrlQuery& UrlQuery::Add(std::string_view key, const std::optional<std::string>& value) {
    return Add(key, value ? std::string_view(*value) : std::string_view());
}

std::string UrlQuery::AppendTo(std::string_view path) const {
    std::string out(path);
    if (!text_.empty()) {
        out += '?';
        out += text_;
    }
    return out;
}

}  // namespace hm
