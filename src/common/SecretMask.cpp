#include "common/SecretMask.h"

#include <utf8proc.h>

#include <boost/json/stream_parser.hpp>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/Text.h"

namespace hm::SecretMask {

namespace {

// The remembered tokens and every kMinRun-long window of them; the windows point into the tokens,
// which a node-based set never moves.
struct Store {
    std::shared_mutex mu;
    std::set<std::string, std::less<>> tokens;
    std::unordered_set<std::string_view> windows;
};

Store& S() {
    static Store* s = new Store;
    return *s;
}

void RememberLocked(Store& s, std::string_view token) {
    if (s.tokens.contains(token)) return;
    const std::string& kept = *s.tokens.emplace(token).first;
    for (std::size_t p = 0; p + kMinRun <= kept.size(); ++p)
        s.windows.insert(std::string_view(kept).substr(p, kMinRun));
}

// The text as a server's JSON string would mean it: each escape decoded, every byte tied to the span
// of the original it came from, so that what is found here can be masked there.
struct View {
    std::string text;
    std::vector<std::size_t> from, to;  // the original span of text[k]: [from[k], to[k])

    void Push(char c, std::size_t begin, std::size_t end) {
        text += c;
        from.push_back(begin);
        to.push_back(end);
    }
};

int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "\uXXXX" at i: its code unit, else nothing.
std::optional<char32_t> UnitAt(std::string_view s, std::size_t i) noexcept {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return std::nullopt;
    char32_t unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int v = HexValue(s[k]);
        if (v < 0) return std::nullopt;
        unit = unit * 16 + static_cast<char32_t>(v);
    }
    return unit;
}

void PushCodePoint(View& view, char32_t cp, std::size_t begin, std::size_t end) {
    utf8proc_uint8_t bytes[4];
    const utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
    for (utf8proc_ssize_t k = 0; k < n; ++k)
        view.Push(static_cast<char>(bytes[k]), begin, end);
}

View Decode(std::string_view s) {
    View view;
    view.text.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            view.Push(s[i], i, i + 1);
            ++i;
            continue;
        }
        const char c = s[i + 1];
        static constexpr std::string_view kShort = "\"\\/bfnrt";
        static constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
        if (const std::size_t k = kShort.find(c); k != std::string_view::npos) {
            view.Push(kMeant[k], i, i + 2);
            i += 2;
        } else if (const auto unit = UnitAt(s, i)) {
            char32_t cp = *unit;
            std::size_t end = i + 6;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                const auto low = UnitAt(s, end);
                if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                    end += 6;
                } else {
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            PushCodePoint(view, cp, i, end);
            i = end;
        } else {
            view.Push('\\', i, i + 1);
            ++i;
        }
    }
    return view;
}

bool IsBase64Url(char c) noexcept {
    return IsAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// Runs of a remembered token: the union of every window that is one of its kMinRun-long windows.
void FindRemembered(std::string_view text, const Store& s, Spans& out) {
    if (s.windows.empty()) return;
    for (std::size_t p = 0; p + kMinRun <= text.size(); ++p)
        if (s.windows.contains(text.substr(p, kMinRun))) out.emplace_back(p, p + kMinRun);
}

int Base64UrlValue(char c) noexcept {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (IsAsciiDigit(c)) return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// Enough of a web token's header to tell it from a word: real headers are a few dozen bytes.
constexpr std::size_t kHeaderBytes = 1024;

std::string DecodeBase64Url(std::string_view text) {
    std::string bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        if (bytes.size() >= kHeaderBytes) break;
        bits = (bits << 6) | static_cast<std::uint32_t>(Base64UrlValue(c));
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return bytes;
}

// Whether a run of base64url characters and dots that begins with "eyJ" is a web token: its first part
// reads as a JSON object (followed by more when the dots were lost), or — cut before its first dot —
// as the beginning of one that has got as far as its first key and colon. A word such as
// "TurkeyJerkyOriginal" decodes to bytes that are no JSON.
bool IsWebToken(std::string_view run) {
    const std::size_t dot = run.find('.');
    const std::string header = DecodeBase64Url(run.substr(0, dot));
    boost::json::stream_parser parser;
    boost::system::error_code ec;
    parser.write_some(header.data(), header.size(), ec);
    if (ec) return false;
    if (parser.done()) return parser.release().is_object();
    const bool cut = dot == std::string_view::npos;
    return cut && header.find("\":", 2) != std::string::npos;
}

void FindWebTokens(std::string_view text, Spans& out) {
    // An "eyJ" inside a run that was no token ends where that run ends: it is not walked again.
    std::size_t runEnd = 0;
    for (std::size_t p = text.find("eyJ"); p != std::string_view::npos; p = text.find("eyJ", p + 1)) {
        std::size_t q = std::max(p + 3, runEnd);
        if (q > runEnd) {
            while (q < text.size() && (IsBase64Url(text[q]) || text[q] == '.'))
                ++q;
            while (text[q - 1] == '.')
                --q;
            runEnd = q;
        }
        if (!IsWebToken(text.substr(p, q - p))) continue;
        out.emplace_back(p, q);
        p = q - 1;
    }
}

void Merge(Spans& spans) {
    std::sort(spans.begin(), spans.end());
    Spans merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    spans = std::move(merged);
}

bool IsContinuation(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool IsTokenChar(char32_t c) noexcept {
    if (c == '-' || c == '_') return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
            return true;
        default:
            return false;
    }
}

std::size_t Units(char32_t c) noexcept {
    return c >= 0x10000 ? 2 : 1;
}

bool IsTokenShaped(std::string_view value) noexcept {
    if (value.size() < kMinRun) return false;
    for (char c : value)
        if (!IsBase64Url(c) && c != '.' && c != '+' && c != '/' && c != '=') return false;
    return true;
}

}  // namespace

void Remember(std::string_view token) {
    Store& s = S();
    // The blanks of a pasted token are not part of the secret (nor sent), and would mask the blanks
    // beside it in a text.
    const std::string_view trimmed = TrimView(token);
    // Only what can be a token is kept: a name or a sentence pasted into the token box would
    // otherwise hide the seller's own words wherever they show.
    if (!IsTokenShaped(trimmed)) return;
    {
        std::shared_lock read(s.mu);
        if (s.tokens.contains(trimmed)) return;
    }
    std::unique_lock write(s.mu);
    RememberLocked(s, trimmed);
}

std::string Mask(std::string_view text) {
    Spans spans;
    const bool escaped = text.find('\\') != std::string_view::npos;
    const View view = escaped ? Decode(text) : View{};
    const std::string_view seen = escaped ? std::string_view(view.text) : text;
    {
        Store& s = S();
        std::shared_lock read(s.mu);
        FindRemembered(seen, s, spans);
    }
    FindWebTokens(seen, spans);
    Merge(spans);
    if (escaped)
        for (auto& [begin, end] : spans) {
            begin = view.from[begin];
            end = view.to[end - 1];
        }
    // A span ends on whole characters: a mask never leaves half of a UTF-8 sequence behind.
    for (auto& [begin, end] : spans) {
        while (begin > 0 && IsContinuation(text[begin]))
            --begin;
        while (end < text.size() && IsContinuation(text[end]))
            ++end;
    }
    Merge(spans);

    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (const auto& [begin, end] : spans) {
        out.append(text.substr(at, begin - at));
        out += kMask;
        at = end;
    }
    out.append(text.substr(at));
    return out;
}

std::string MaskThreePartTokens(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        if (!IsTokenChar(DecodeUtf8(text, next))) {
            out.append(text.substr(i, next - i));
            i = next;
            continue;
        }
        // One attempt from i: segments of token characters separated by dots.
        std::size_t j = i;
        std::size_t firstSegmentEnd = std::string_view::npos;
        std::size_t segment = 0, run = 0, dots = 0;
        bool failed = false;
        while (j < text.size()) {
            std::size_t after = j;
            const char32_t c = DecodeUtf8(text, after);
            if (c == '.') {
                if (firstSegmentEnd == std::string_view::npos) firstSegmentEnd = j;
                // A short segment fails at once; a third dot can no longer give exactly two.
                if (segment < 8 || dots == 2) {
                    failed = true;
                    break;
                }
                ++dots;
                ++run;
                segment = 0;
            } else if (IsTokenChar(c)) {
                segment += Units(c);
                run += Units(c);
            } else {
                break;
            }
            j = after;
        }
        if (firstSegmentEnd == std::string_view::npos) firstSegmentEnd = j;
        if (!failed && dots == 2 && segment >= 8 && run >= 30) {
            out += kMask;
            i = j;
            continue;
        }
        // An attempt from any later character of the same first segment sees the same later segments with
        // a shorter first one, so it fails too: copy the whole first segment, not just one character.
        out.append(text.substr(i, firstSegmentEnd - i));
        i = firstSegmentEnd;
    }
    return out;
}

void ForgetAllForTests() noexcept {
    Store& s = S();
    std::unique_lock write(s.mu);
    s.windows.clear();
    s.tokens.clear();
}

}  // namespace hm::SecretMask
