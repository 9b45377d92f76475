// Marking-code normalisation (HmExtract). For any bytes the short form holds no control character and is a
// prefix of the code with its control characters removed and its edges trimmed; for valid UTF-8 it is valid
// UTF-8 and equals the short form worked out here from the rules, counted in UTF-16 units (the pattern
// "^(01[0-9]{14}21.+?)91.{4}92", else the first 31 units of a long code, else the trimmed code). Sticker
// numbers read as decimal signed 64-bit integers or 0.
#include <vector>

#include "FuzzSupport.h"
#include "storage/HmExtract.h"

using namespace hm;

namespace {

std::vector<char32_t> CodePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();)
        out.push_back(DecodeUtf8(s, i));
    return out;
}

std::size_t Units(char32_t c) {
    return c >= 0x10000 ? 2 : 1;
}

std::string Join(const std::vector<char32_t>& cps, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        AppendUtf8(out, cps[i]);
    return out;
}

bool IsDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

// The rules over valid UTF-8, with text positions in UTF-16 units as the stored codes count them.
std::string Expected(std::string_view raw) {
    std::string clean;
    for (char c : raw)
        if (static_cast<unsigned char>(c) >= 32) clean += c;
    const std::vector<char32_t> cps = CodePoints(TrimView(clean));

    bool head = cps.size() >= 18 && cps[0] == '0' && cps[1] == '1' && cps[16] == '2' && cps[17] == '1';
    for (std::size_t i = 2; head && i < 16; ++i)
        head = IsDigit(cps[i]);
    if (head) {
        // The shortest serial of at least one character that "91", four units and "92" follow.
        for (std::size_t end = 19; end + 1 < cps.size(); ++end) {
            if (cps[end] != '9' || cps[end + 1] != '1') continue;
            std::size_t at = end + 2, units = 0;
            while (at < cps.size() && units < 4)
                units += Units(cps[at++]);
            if (units == 4 && at + 1 < cps.size() && cps[at] == '9' && cps[at + 1] == '2')
                return Join(cps, end);
        }
    }

    std::size_t total = 0;
    std::vector<std::size_t> unitAt;  // the unit position each code point starts at
    for (char32_t c : cps) {
        unitAt.push_back(total);
        total += Units(c);
    }
    auto unitIs = [&](std::size_t unit, char32_t c) {
        for (std::size_t i = 0; i < cps.size(); ++i)
            if (unitAt[i] == unit) return cps[i] == c;
        return false;
    };
    if (total >= 32 && cps[0] == '0' && cps[1] == '1' && unitIs(16, '2') && unitIs(17, '1')) {
        std::size_t n = 0;
        while (n < cps.size() && unitAt[n] + Units(cps[n]) <= 31)
            ++n;
        return Join(cps, n);
    }
    return Join(cps, cps.size());
}

std::int64_t ExpectedMetka(std::string_view text) {
    const std::string_view s = TrimView(text);
    std::size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) i = 1;
    if (i == s.size()) return 0;
    unsigned __int128 value = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigit(static_cast<unsigned char>(s[i]))) return 0;
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
        if (value > (static_cast<unsigned __int128>(1) << 63)) return 0;
    }
    if (!negative && value == (static_cast<unsigned __int128>(1) << 63)) return 0;
    return negative ? static_cast<std::int64_t>(-static_cast<__int128>(value))
                    : static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    const std::string_view raw = fuzz::AsText(data, size);
    std::string code;
    fuzz::Guarded<>([&] { code = HmExtract::NormalizeKiz(raw); });

    for (char c : code)
        fuzz::Check(static_cast<unsigned char>(c) >= 32, "a normalised code holds a control character");
    std::string clean;
    for (char c : raw)
        if (static_cast<unsigned char>(c) >= 32) clean += c;
    fuzz::Check(TrimView(clean).substr(0, code.size()) == code, "a normalised code is no prefix of the code");

    if (fuzz::IsValidUtf8(raw)) {
        fuzz::Check(fuzz::IsValidUtf8(code), "valid UTF-8 gave a normalised code that is not", code);
        fuzz::Check(code == Expected(raw), "the normalised code differs from the rules", code);
    }
    fuzz::Check(HmExtract::NormalizeKiz(std::nullopt).empty(),
                "an absent code does not normalise to nothing");

    fuzz::Check(HmExtract::NormMetka(raw) == ExpectedMetka(raw), "a sticker number reads wrong",
                std::string(raw));
    return 0;
}
