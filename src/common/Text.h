#pragma once
// Text helpers shared by every layer. All text is UTF-8; lengths the program reasons about are counted in
// UTF-16 code units, as the marketplace and the stored files count them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hm {

// White space as Unicode defines it: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsWhiteSpace(char32_t c) noexcept;

// Removes leading and trailing white space; inner characters are never touched.
std::string_view TrimView(std::string_view s) noexcept;
std::string Trim(std::string_view s);

// True when the text is not empty and differs from its trimmed form.
bool HasEdgeSpace(std::string_view s) noexcept;

// Decodes one code point at s[i] and advances i. Malformed bytes decode one at a time as U+FFFD.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) noexcept;
void AppendUtf8(std::string& out, char32_t c);

// The bytes as a UTF-8 decoder reads them: well-formed sequences stay as they are, and each maximal
// ill-formed subsequence (the longest start of a well-formed sequence, or a lone byte that starts none)
// becomes one U+FFFD. So a byte of another encoding costs one character, never the whole text.
std::string ToValidUtf8(std::string_view bytes);

// Number of UTF-16 code units of the text (a code point beyond the basic plane counts twice).
std::size_t Utf16Length(std::string_view s) noexcept;

// The longest prefix of at most `units` UTF-16 code units. A surrogate pair that would be split is
// left out whole, so the result is always valid UTF-8.
std::string_view Utf16Prefix(std::string_view s, std::size_t units) noexcept;

// Byte offset of the UTF-16 unit position `units` (clamped to the text's end).
std::size_t Utf16Offset(std::string_view s, std::size_t units) noexcept;

inline bool IsAsciiDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}
// True when the text is not empty and made of ASCII digits only.
bool IsAsciiDigits(std::string_view s) noexcept;

// Ordinal comparison ignoring case: both texts are compared code point by code point after Unicode's
// simple upper-case mapping.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept;
// Simple upper-case mapping of every code point (used as a key for case-insensitive sets).
std::string ToUpperInvariant(std::string_view s);

// Ordinal order of the texts as their UTF-16 code units compare (the order the program's stored texts
// and sorted lists follow): negative, 0 or positive. It differs from byte order only where a character
// beyond the basic plane meets one from U+E000 to U+FFFF.
int CompareOrdinal(std::string_view a, std::string_view b) noexcept;

// Parses a decimal signed 64-bit integer: optional sign, ASCII digits only, nothing else.
std::optional<std::int64_t> ParseInt64(std::string_view s) noexcept;

bool StartsWith(std::string_view s, std::string_view prefix) noexcept;

// Pads with blanks to `width` UTF-16 code units, on the right (left-aligned) or on the left
// (right-aligned); a longer text comes back whole.
std::string PadRight(std::string_view s, std::size_t width);
std::string PadLeft(std::string_view s, std::size_t width);

// The parts with the separator between each two of them.
template <class Range>
std::string Join(const Range& parts, std::string_view sep) {
    std::string out;
    bool first = true;
    for (const auto& part : parts) {
        if (!first) out += sep;
        out += part;
        first = false;
    }
    return out;
}

}  // namespace hm
