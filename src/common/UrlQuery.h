#pragma once
// Query strings of request addresses. Keys and values are percent-encoded as RFC 3986 says for data:
// every byte of the UTF-8 form outside A–Z, a–z, 0–9, "-", ".", "_" and "~" becomes "%" and two
// upper-case hexadecimal digits.
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace hm {

std::string UrlEncode(std::string_view text);

// Entries are kept in the order they are added; nothing is sorted or merged.
class UrlQuery {
public:
    UrlQuery& Add(std::string_view key, std::string_view value);
    UrlQuery& Add(std::string_view key, const std::string& value) {
        return Add(key, std::string_view(value));
    }
    UrlQuery& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
    // A whole number in its plain decimal form.
    template <std::integral T>
    requires(!std::same_as<T, bool>) UrlQuery& Add(std::string_view key, T value) {
        return Add(key, std::string_view(std::to_string(value)));
    }
    // An absent value gives the key followed by "=" alone.
    UrlQuery& Add(std::string_view key, const std::optional<std::string>& value);

    // "key=value&key2=value2", without the "?".
    const std::string& Text() const noexcept { return text_; }
    // The path with "?" and the entries appended; the path itself when there are none.
    std::string AppendTo(std::string_view path) const;

private:
    std::string text_;
};

}  // namespace hm
