/*
 * Reads one member of a JSON object through Find and hands back nothing when it is missing or of a
 * kind the reader refuses. Both Int64 readers send a JSON number through WholeNumber, so a number
 * that is no whole 64-bit value throws instead of being dropped.
 */
#include "common/JsonRead.h"

#include "common/Error.h"
#include "common/Text.h"

namespace hm::JsonRead {

std::optional<std::string> LenientText(const Json& element, std::string_view name) {
    const Json* p = element.Find(name);
    if (!p) return std::nullopt;
    if (p->IsString()) return p->AsString();
    if (p->IsNumber()) return p->NumberText();
    return std::nullopt;
}

std::optional<std::int64_t> LenientInt64(const Json& element, std::string_view name) {
    const Json* p = element.Find(name);
    if (!p) return std::nullopt;
    // A string is trimmed, then parsed, so " 42 " gives 42, while "1.5" or "4 2" give nothing
    // rather than an error.
    if (p->IsString()) return ParseInt64(TrimView(p->AsString()));
    if (p->IsNumber()) return WholeNumber(*p, name);
    return std::nullopt;
}

std::optional<std::string> StrictText(const Json& element, std::string_view name) {
    const Json* p = element.Find(name);
    if (!p || !p->IsString()) return std::nullopt;
    return p->AsString();
}

std::optional<std::int64_t> StrictInt64(const Json& element, std::string_view name) {
    const Json* p = element.Find(name);
    if (!p || !p->IsNumber()) return std::nullopt;
    return WholeNumber(*p, name);
}

std::string_view TextOrNull(const Json& element) {
    if (element.IsNull()) return {};
    if (!element.IsString()) throw JsonError("a code is neither a string nor null");
    return element.AsString();
}

std::int64_t WholeNumber(const Json& number, std::string_view what) {
    if (const auto v = number.ToInt64()) return *v;
    throw FormatError("\"" + std::string(what) + "\" is not a whole 64-bit number: " + number.NumberText());
}

}  // namespace hm::JsonRead
