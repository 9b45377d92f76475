#include "storage/HmExtract.h"

#include <re2/re2.h>

#include <string>

#include "common/Text.h"

namespace hm::HmExtract {

namespace {

// The short code is group 1: the shortest serial that a crypto tail of 91, four characters and 92 follows.
// The four are UTF-16 units, as every length of a code is counted; RE2 counts code points, so a character
// beyond the basic plane takes two of the four places.
const RE2& ShortCodePattern() {
    static const RE2 pattern = [] {
        const std::string one = "[^\\n\\x{10000}-\\x{10FFFF}]";
        const std::string two = "[\\x{10000}-\\x{10FFFF}]";
        const std::string four = "(?:" + one + "{4}|" + two + one + one + "|" + one + two + one + "|" + one +
                                 one + two + "|" + two + two + ")";
        return RE2("^(01[0-9]{14}21.+?)91" + four + "92");
    }();
    return pattern;
}

}  // namespace

std::string NormalizeKiz(std::optional<std::string_view> raw) {
    if (!raw || raw->empty()) return {};
    std::string clean;
    clean.reserve(raw->size());
    // Bytes below 32 are exactly the control characters in UTF-8; group separators hide among them.
    for (char c : *raw)
        if (static_cast<unsigned char>(c) >= 32) clean += c;
    const std::string_view text = TrimView(clean);

    re2::StringPiece shortCode;
    if (RE2::PartialMatch(text, ShortCodePattern(), &shortCode))
        return std::string(shortCode.data(), shortCode.size());

    // Without a tail, a long code keeps 01, its 14 GTIN characters, 21 and a 13-character serial.
    if (StartsWith(text, "01") && Utf16Length(text) >= 32) {
        const std::size_t at = Utf16Offset(text, 16);
        if (text.substr(at, 2) == "21") return std::string(Utf16Prefix(text, 31));
    }
    return std::string(text);
}

std::int64_t NormMetka(std::optional<std::string_view> text) noexcept {
    if (!text) return 0;
    return ParseInt64(TrimView(*text)).value_or(0);
}

std::string KizFromSgtin(const Json* value) {
    if (value == nullptr) return {};
    if (value->IsString()) return NormalizeKiz(value->AsString());
    if (value->IsArray()) {
        for (const Json& item : value->AsArray())
            if (item.IsString() && !item.AsString().empty()) return NormalizeKiz(item.AsString());
    }
    return {};
}

std::string MetaDetailsSgtin(const Json& order) {
    const Json* details = order.Find("metaDetails");
    if (details == nullptr || !details->IsArray()) return {};
    for (const Json& entry : details->AsArray()) {
        const Json* key = entry.Find("key");
        if (key == nullptr || !key->IsString() || key->AsString() != "sgtin") continue;
        if (const Json* value = entry.Find("value")) return KizFromSgtin(value);
    }
    return {};
}

}  // namespace hm::HmExtract
