/*
 * Converts, measures and compares UTF-8 text without any locale. DecodeUtf8 is the decoder most
 * helpers walk with: it turns each bad byte into U+FFFD and moves on by one byte, and AppendUtf8
 * is its writing side. ToValidUtf8 checks with its own stricter SequenceAt instead, which reads a
 * whole ill-formed prefix as one unit. The UTF-16 counters and pads weigh each decoded code point
 * as one or two units, and case work maps through utf8proc's simple upper case.
 */
#include "common/Text.h"

#include <utf8proc.h>

#include <charconv>

namespace hm {

bool IsWhiteSpace(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

char32_t DecodeUtf8(std::string_view s, std::size_t& i) noexcept {
    // Precondition: i < s.size(), because s[i] is read unchecked. Every return moves i forward by
    // at least one byte, so loops driven by it always end.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the text's end gives up only its lead byte; each continuation byte
    // after it then decodes to U+FFFD on later calls.
    if (i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // E.g. C0 80 assembles code point 0 in two bytes, which is overlong: C0 gives one U+FFFD, then
    // the stray 80 gives another.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

// Picks the byte count by range: U+20AC, below 0x10000, becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// Length of the well-formed sequence at bytes[i], or, when there is none, of its maximal ill-formed
// subsequence as a negative number (never 0).
int SequenceAt(std::string_view bytes, std::size_t i) noexcept {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) return 1;
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte; later ones are 80..BF
    // C0 and C1 fall to the error branch, since any two-byte form they start is overlong.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;  // shorter forms are overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
        return -1;
    }
    int k = 1;
    for (; k < len && i + static_cast<std::size_t>(k) < bytes.size(); ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
    }
    // E.g. E2 82 41 stops at k = 2 and gives -2, so both bytes become one U+FFFD and 41 is read
    // again; E0 80 gives -1 because 80 is below A0, and that 80 then fails on its own.
    return k == len ? len : -k;
}

}  // namespace

std::string ToValidUtf8(std::string_view bytes) {
    std::string out;
    std::size_t done = 0;  // bytes before this are in `out` already
    for (std::size_t i = 0; i < bytes.size();) {
        // Plain ASCII is by far the most of every stored file and answer.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const int n = SequenceAt(bytes, i);
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            continue;
        }
        // The output is built only once the first bad sequence shows; until then nothing is
        // copied.
        if (out.empty()) out.reserve(bytes.size() + 16);
        out.append(bytes.substr(done, i - done));
        out += "\xEF\xBF\xBD";
        i += static_cast<std::size_t>(-n);
        done = i;
    }
    // done stays 0 only when nothing was replaced, since any replacement moves it past at least
    // one byte; the input then comes back as it was.
    if (done == 0) return std::string(bytes);
    out.append(bytes.substr(done));
    return out;
}

std::string_view TrimView(std::string_view s) noexcept {
    // Most texts are short and plain; an ASCII byte is tested as it stands and only the characters at the
    // edges are ever decoded.
    const auto asciiSpace = [](unsigned char b) { return (b >= 0x09 && b <= 0x0D) || b == 0x20; };
    std::size_t begin = 0;
    while (begin < s.size()) {
        const auto b = static_cast<unsigned char>(s[begin]);
        if (b < 0x80) {
            if (!asciiSpace(b)) break;
            ++begin;
            continue;
        }
        std::size_t next = begin;
        if (!IsWhiteSpace(DecodeUtf8(s, next))) break;
        begin = next;
    }
    // From the end: a character ends the text when its lead byte, decoded forward, reaches exactly the
    // end. A lead byte is never a continuation byte, so it starts a character in the forward reading too.
    std::size_t end = s.size();
    while (end > begin) {
        const auto b = static_cast<unsigned char>(s[end - 1]);
        if (b < 0x80) {
            if (!asciiSpace(b)) break;
            --end;
            continue;
        }
        std::size_t lead = end - 1;
        // Walks back over at most three continuation bytes to a possible lead byte.
        while (lead > begin && end - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80)
            --lead;
        std::size_t next = lead;
        // next != end means the backward guess was no whole character (a stray or cut continuation
        // byte), so trimming stops. E.g. U+3000 at the end, E3 80 80, decodes from E3 to exactly
        // the end and is dropped.
        if (!IsWhiteSpace(DecodeUtf8(s, next)) || next != end) break;
        end = lead;
    }
    return s.substr(begin, end - begin);
}

std::string Trim(std::string_view s) {
    return std::string(TrimView(s));
}

bool HasEdgeSpace(std::string_view s) noexcept {
    return !s.empty() && TrimView(s).size() != s.size();
}

std::size_t Utf16Length(std::string_view s) noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();)
        n += DecodeUtf8(s, i) >= 0x10000 ? 2u : 1u;
    return n;
}

std::size_t Utf16Offset(std::string_view s, std::size_t units) noexcept {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        const std::size_t w = DecodeUtf8(s, next) >= 0x10000 ? 2 : 1;
        // E.g. "a" then U+1F600 with units 2: the a makes n 1, the pair would make it 3, so the
        // result is byte 1 and the pair is left out whole.
        if (n + w > units) break;
        n += w;
        i = next;
    }
    return i;
}

std::string_view Utf16Prefix(std::string_view s, std::size_t units) noexcept {
    return s.substr(0, Utf16Offset(s, units));
}

bool IsAsciiDigits(std::string_view s) noexcept {
    if (s.empty()) return false;
    for (char c : s)
        if (!IsAsciiDigit(c)) return false;
    return true;
}

static char32_t SimpleUpper(char32_t c) noexcept {
    // ASCII is mapped directly, without the utf8proc lookup.
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Each side advances by its own byte count, so characters of different UTF-8 lengths still
        // meet position by position.
        if (SimpleUpper(DecodeUtf8(a, i)) != SimpleUpper(DecodeUtf8(b, j))) return false;
    }
    // A text that matches only a prefix of the other leaves bytes unread, which counts as unequal.
    return i == a.size() && j == b.size();
}

std::string ToUpperInvariant(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        AppendUtf8(out, SimpleUpper(DecodeUtf8(s, i)));
    return out;
}

int CompareOrdinal(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x == y) continue;
        // The first differing bytes of two UTF-8 texts lie in the same character position; only a lead
        // byte of U+E000..U+FFFF (EE, EF) against one of a surrogate pair's character (F0..F4) swaps.
        const bool xHigh = x == 0xEE || x == 0xEF;
        const bool yHigh = y == 0xEE || y == 0xEF;
        const bool xPair = x >= 0xF0 && x <= 0xF4;
        const bool yPair = y >= 0xF0 && y <= 0xF4;
        // E.g. U+FFFD (EF …) against U+1F600 (F0 …): the bytes say less, but the UTF-16 units FFFD
        // and D83D say more, so 1.
        if ((xHigh && yPair) || (xPair && yHigh)) return xPair ? -1 : 1;
        return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::optional<std::int64_t> ParseInt64(std::string_view s) noexcept {
    if (s.empty()) return std::nullopt;
    // std::from_chars takes a leading '-' but not '+', so '+' is stripped here and a second sign
    // after it is refused.
    if (s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
    }
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Rejects any leftover byte ("12a", a blank) and a value beyond int64, which from_chars
    // reports as result_out_of_range.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    if (s.size() == 1 && s.front() == '-') return std::nullopt;
    return v;
}

bool StartsWith(std::string_view s, std::string_view prefix) noexcept {
    return s.starts_with(prefix);
}

std::string PadRight(std::string_view s, std::size_t width) {
    std::string out(s);
    const std::size_t len = Utf16Length(s);
    // Width is in UTF-16 units, so "é" (two bytes, one unit) padded to 3 gets two blanks.
    if (len < width) out.append(width - len, ' ');
    return out;
}

std::string PadLeft(std::string_view s, std::size_t width) {
    const std::size_t len = Utf16Length(s);
    std::string out(len < width ? width - len : 0, ' ');
    out += s;
    return out;
}

}  // namespace hm
