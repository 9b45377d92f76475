/*
 * Builds the update body for one card. Build runs each size through BuildSize, which keeps the
 * trimmed non-empty codes and, only when none of them passes the GTIN check, appends the GTINs the
 * map gives for those codes, skipping any already present. BuildSize also counts sizes that
 * already carry a GTIN, for a log line. Dimensions and characteristics pass through ValueOf,
 * Scalar and AsDouble, which turn numbers into doubles; BelowOne decides whether a number no
 * double can hold is a tiny value that reads as zero or a huge one that throws FormatError.
 * SizesText reads a built body back as display lines.
 */
#include "matching/CardPayload.h"

#include <algorithm>

#include "common/Error.h"
#include "common/JsonRead.h"
#include "common/Text.h"
#include "marketplace/WbApi.h"
#include "reporting/HmLog.h"

namespace hm::CardPayload {

namespace {

// Whether a JSON number's magnitude is below 1, told from its digits and exponent: a value beyond every
// floating type (1e-5000, or a fraction of thousands of zeros) has no reading to ask.
bool BelowOne(std::string_view text) {
    // An optional leading minus is skipped; only the magnitude matters.
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const std::size_t intBegin = i;
    while (i < text.size() && IsAsciiDigit(text[i]))
        ++i;
    const std::size_t intEnd = i;
    std::int64_t lead = 0;  // the power of ten of the first digit that is not 0
    bool found = false;
    for (std::size_t k = intBegin; k < intEnd && !found; ++k)
        if (text[k] != '0') {
            // For "120", the first non-zero digit is at k=0 and intEnd=3, so lead=2, since 1.2e2.
            lead = static_cast<std::int64_t>(intEnd - k) - 1;
            found = true;
        }
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsAsciiDigit(text[i]); ++i)
            if (!found && text[i] != '0') {
                // For "0.005", intEnd=1 and the 5 sits at index 4, so lead=-(4-1)=-3, since 5e-3.
                lead = -static_cast<std::int64_t>(i - intEnd);
                found = true;
            }
    // Only zero digits were found, so the value is zero, which is below one.
    if (!found) return true;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The pre-increment steps past the 'e' before the sign is tested.
        const bool negative = ++i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        // Capped far beyond any digit count a text can have, so the sum below cannot overflow.
        for (; i < text.size() && IsAsciiDigit(text[i]); ++i)
            exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000'000);
        if (negative) exponent = -exponent;
    }
    // The magnitude is below one exactly when the first significant digit's power of ten is
    // negative. "1e-5000" gives 0-5000<0, so true; "9.9e-1" gives -1, so true; "1" gives 0, so
    // false.
    return lead + exponent < 0;
}

// A number as a double: a whole 64-bit value goes through the integer, so 42 is exactly 42; anything
// else is read as written. A value too small for a double is its nearest one, zero; one too large has
// no double at all.
double AsDouble(const Json& number) {
    // A whole number is converted through its 64-bit integer, so 42 is exactly 42.
    if (const auto whole = number.ToInt64()) return static_cast<double>(*whole);
    if (const auto d = number.ToDouble()) return *d;
    const std::string& text = number.NumberText();
    // The sign is kept, so "-1e-5000" becomes -0.0.
    if (BelowOne(text)) return text.starts_with('-') ? -0.0 : 0.0;
    throw FormatError("the number " + text + " is beyond the range of a double");
}

bool Contains(const Json::Array& list, std::string_view text) {
    return std::any_of(list.begin(), list.end(), [&](const Json& e) { return e.AsString() == text; });
}

Json BuildSize(const Json& size, const GtinMap& map, int& sizesWithGtin) {
    if (!size.IsObject()) throw JsonError("a card size is not a JSON object");
    // A missing chrtID is sent as 0; StrictInt64 is the reader that throws on an id with a
    // fraction.
    const std::int64_t chrtId = JsonRead::StrictInt64(size, "chrtID").value_or(0);

    Json::Array kept;
    if (const Json* skus = size.Find("skus"); skus && skus->IsArray()) {
        for (const Json& code : skus->AsArray()) {
            const std::string_view text = TrimView(JsonRead::TextOrNull(code));
            // The codes are stored trimmed, so the body sends them without edge spaces, and blank
            // ones are dropped.
            if (!text.empty()) kept.emplace_back(text);
        }
    }
    const bool carriesGtin = std::any_of(kept.begin(), kept.end(),
                                         [](const Json& c) { return WbApi::GtinCheckDigitOk(c.AsString()); });

    Json::Array codes = kept;
    // A size that already holds a valid GTIN is only counted; nothing is appended to it.
    if (carriesGtin) {
        ++sizesWithGtin;
    } else {
        for (const Json& code : kept) {
            const auto it = map.find(code.AsString());
            if (it == map.end()) continue;
            for (const std::string& gtin : it->second)
                if (!Contains(codes, gtin)) codes.emplace_back(gtin);
        }
    }

    Json entry = Json::MakeObject();
    entry.Add("chrtID", Json(chrtId));
    entry.Add("techSize", Json(JsonRead::StrictText(size, "techSize").value_or("")));
    entry.Add("wbSize", Json(JsonRead::StrictText(size, "wbSize").value_or("")));
    entry.Add("skus", Json(std::move(codes)));
    return entry;
}

std::optional<Json> Dimensions(const Json& card) {
    const Json* dims = card.Find("dimensions");
    if (!dims || !dims->IsObject()) return std::nullopt;
    Json out = Json::MakeObject();
    for (const char* key : {"length", "width", "height", "weightBrutto"})
        if (const Json* v = dims->Find(key); v && v->IsNumber()) out.Add(key, Json(AsDouble(*v)));
    // An object with nothing left is left out of the body altogether.
    if (out.AsObject().empty()) return std::nullopt;
    return out;
}

std::optional<Json> Characteristics(const Json& card) {
    const Json* list = card.Find("characteristics");
    if (!list || !list->IsArray()) return std::nullopt;
    Json out = Json::MakeArray();
    for (const Json& ch : list->AsArray()) {
        if (!ch.IsObject()) throw JsonError("a characteristic is not a JSON object");
        const std::optional<std::int64_t> id = JsonRead::StrictInt64(ch, "id");
        // An entry without a whole-number id or without a value is skipped, as is one whose value
        // converts to none.
        if (!id) continue;
        const Json* value = ch.Find("value");
        if (!value) continue;
        std::optional<Json> converted = ValueOf(*value);
        if (!converted) continue;
        Json entry = Json::MakeObject();
        entry.Add("id", Json(*id));
        entry.Add("value", std::move(*converted));
        out.Push(std::move(entry));
    }
    if (out.AsArray().empty()) return std::nullopt;
    return out;
}

}  // namespace

Json Build(const Json& card, const GtinMap& map) {
    if (!card.IsObject()) throw JsonError("a card is not a JSON object");

    // The members are read in the order their log lines are written: a malformed id fails the card
    // only after the lines that come before it, and those stay written.
    Json sizes = Json::MakeArray();
    int sizesWithGtin = 0;
    if (const Json* list = card.Find("sizes"); list && list->IsArray())
        for (const Json& size : list->AsArray())
            sizes.Push(BuildSize(size, map, sizesWithGtin));
    // nmID is read here for the log line only, and read again below for the body.
    if (sizesWithGtin > 0)
        HmLog::Write("nmID " + std::to_string(JsonRead::StrictInt64(card, "nmID").value_or(0)) +
                     ": GTIN уже стоит в размерах " + std::to_string(sizesWithGtin) +
                     " — оставил как есть, новые коды в них не добавлял");

    const std::string vendorCode = JsonRead::StrictText(card, "vendorCode").value_or("");
    std::string trimmed = Trim(vendorCode);
    if (trimmed != vendorCode)
        HmLog::Write("артикул продавца «" + vendorCode + "» — пробелы по краям убраны при отправке");

    const std::int64_t nmId = JsonRead::StrictInt64(card, "nmID").value_or(0);
    const Json* kizMarked = card.Find("kizMarked");
    Json body = Json::MakeObject();
    body.Add("nmID", Json(nmId));
    body.Add("vendorCode", Json(std::move(trimmed)));
    // The flag is true only when kizMarked is a boolean true; if it is missing or of another type,
    // false is sent.
    body.Add("kizMarked", Json(kizMarked && kizMarked->IsBool() && kizMarked->AsBool()));
    body.Add("brand", Json(JsonRead::StrictText(card, "brand").value_or("")));
    body.Add("title", Json(JsonRead::StrictText(card, "title").value_or("")));
    body.Add("description", Json(JsonRead::StrictText(card, "description").value_or("")));
    body.Add("sizes", std::move(sizes));
    if (auto dims = Dimensions(card)) body.Add("dimensions", std::move(*dims));
    if (auto chars = Characteristics(card)) body.Add("characteristics", std::move(*chars));
    return body;
}

std::optional<Json> ValueOf(const Json& element) {
    // A non-array value goes to Scalar, which gives none for null and for objects.
    if (!element.IsArray()) return Scalar(element);
    Json list = Json::MakeArray();
    for (const Json& e : element.AsArray())
        if (auto v = ValueOf(e)) list.Push(std::move(*v));
    // An array always gives a value, even when empty, and nested arrays stay nested: [1, null,
    // "a"] becomes [1.0, "a"].
    return list;
}

std::optional<Json> Scalar(const Json& element) {
    switch (element.kind()) {
        case Json::Kind::String:
            return Json(element.AsString());
        case Json::Kind::Number:
            // This goes through AsDouble, so a number too large for a double throws FormatError
            // here.
            return Json(AsDouble(element));
        case Json::Kind::Bool:
            return Json(element.AsBool());
        default:
            return std::nullopt;
    }
}

std::vector<std::string> SizesText(const Json& body) {
    std::vector<std::string> lines;
    const Json* sizes = body.Find("sizes");
    if (!sizes || !sizes->IsArray()) return lines;
    for (const Json& size : sizes->AsArray()) {
        // Sizes that are not objects are skipped rather than rejected.
        if (!size.IsObject()) continue;
        std::string line = JsonRead::StrictText(size, "techSize").value_or("") + ": [";
        if (const Json* skus = size.Find("skus"); skus && skus->IsArray()) {
            bool first = true;
            for (const Json& code : skus->AsArray()) {
                if (!first) line += ", ";
                first = false;
                // A code that is not a string is shown as its JSON text.
                line += code.IsString() ? code.AsString() : WriteJson(code);
            }
        }
        lines.push_back(line + "]");
    }
    return lines;
}

}  // namespace hm::CardPayload
