// The card-update body over a fuzzed card. The input is one card object; its own member "_map" (an object of
// barcode → list of GTINs) is the user's choice, and every other code of a size is mapped to two fixed GTINs
// as well. The body fails exactly where its rules say (a card, size or characteristic that is not an object,
// a code neither string nor null: JsonError; an id that is a number but not a whole 64-bit value:
// FormatError; a number that has no double at all may be refused the same way, one too small for a double may
// not); otherwise it keeps every code, adds GTINs only to sizes without one, keeps the member order, and
// writes as printable ASCII that reads back as the same body.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "FuzzSupport.h"
#include "common/Json.h"
#include "marketplace/WbApi.h"
#include "matching/CardPayload.h"

using namespace hm;

namespace {

constexpr const char* kGtinA = "00000000000017";
constexpr const char* kGtinB = "04600000000008";

struct Expect {
    bool jsonError = false;
    bool formatError = false;  // an id that is no whole 64-bit value: must fail
    bool hugeNumber = false;   // a number beyond a double's range: may fail
};

void IdRule(const Json& holder, std::string_view key, Expect& e) {
    const Json* v = holder.Find(key);
    if (v && v->IsNumber() && !v->ToInt64()) e.formatError = true;
}

void NumberRule(const Json& v, Expect& e) {
    if (v.ToInt64()) return;
    errno = 0;
    const double d = std::strtod(v.NumberText().c_str(), nullptr);
    if (!std::isfinite(d)) e.hugeNumber = true;
}

void ValueRule(const Json& v, Expect& e) {
    if (v.IsNumber()) NumberRule(v, e);
    if (v.IsArray())
        for (const Json& x : v.AsArray())
            ValueRule(x, e);
}

Expect Rules(const Json& card) {
    Expect e;
    if (!card.IsObject()) {
        e.jsonError = true;
        return e;
    }
    IdRule(card, "nmID", e);
    if (const Json* sizes = card.Find("sizes"); sizes && sizes->IsArray())
        for (const Json& size : sizes->AsArray()) {
            if (!size.IsObject()) {
                e.jsonError = true;
                continue;
            }
            IdRule(size, "chrtID", e);
            if (const Json* skus = size.Find("skus"); skus && skus->IsArray())
                for (const Json& code : skus->AsArray())
                    if (!code.IsNull() && !code.IsString()) e.jsonError = true;
        }
    if (const Json* dims = card.Find("dimensions"); dims && dims->IsObject())
        for (const char* key : {"length", "width", "height", "weightBrutto"})
            if (const Json* v = dims->Find(key); v && v->IsNumber()) NumberRule(*v, e);
    if (const Json* list = card.Find("characteristics"); list && list->IsArray())
        for (const Json& ch : list->AsArray()) {
            if (!ch.IsObject()) {
                e.jsonError = true;
                continue;
            }
            const Json* id = ch.Find("id");
            if (!id || !id->IsNumber()) continue;
            if (!id->ToInt64()) {
                e.formatError = true;
                continue;
            }
            if (const Json* value = ch.Find("value")) ValueRule(*value, e);
        }
    return e;
}

std::vector<std::string> KeptCodes(const Json& size) {
    std::vector<std::string> kept;
    if (const Json* skus = size.Find("skus"); skus && skus->IsArray())
        for (const Json& code : skus->AsArray())
            if (code.IsString() && !TrimView(code.AsString()).empty())
                kept.emplace_back(TrimView(code.AsString()));
    return kept;
}

CardPayload::GtinMap MapFor(const Json& card) {
    CardPayload::GtinMap map;
    if (const Json* chosen = card.Find("_map"); chosen && chosen->IsObject())
        for (const Json::Member& m : chosen->AsObject())
            if (m.value.IsArray())
                for (const Json& g : m.value.AsArray())
                    if (g.IsString()) map[m.key].push_back(g.AsString());
    if (const Json* sizes = card.Find("sizes"); sizes && sizes->IsArray())
        for (const Json& size : sizes->AsArray())
            if (size.IsObject())
                for (const std::string& code : KeptCodes(size)) {
                    auto& gtins = map[code];
                    gtins.push_back(kGtinA);
                    gtins.push_back(kGtinB);
                }
    return map;
}

// A number of the card as the body carries it: the nearest double (a whole value through its integer).
void CheckDouble(const Json& in, const Json& out) {
    const auto got = out.ToDouble();
    fuzz::Check(got.has_value() || out.NumberText() == "0" || out.NumberText() == "-0",
                "a converted number does not read as a double", out.NumberText());
    const double want =
        in.ToInt64() ? static_cast<double>(*in.ToInt64()) : std::strtod(in.NumberText().c_str(), nullptr);
    fuzz::Check(got.value_or(0) == want, "a number is not converted to its nearest double",
                in.NumberText() + " -> " + out.NumberText());
}

void CheckSize(const Json& size, const Json& entry, const CardPayload::GtinMap& map) {
    const std::vector<std::string> kept = KeptCodes(size);
    const Json* skus = entry.Find("skus");
    fuzz::Check(skus && skus->IsArray(), "a size entry has no code list");
    const Json::Array& codes = skus->AsArray();
    fuzz::Check(codes.size() >= kept.size(), "a size lost codes");
    for (std::size_t i = 0; i < kept.size(); ++i)
        fuzz::Check(codes[i].IsString() && codes[i].AsString() == kept[i], "a size's codes changed", kept[i]);
    bool carries = false;
    for (const std::string& k : kept)
        carries = carries || WbApi::GtinCheckDigitOk(k);
    if (carries) {
        fuzz::Check(codes.size() == kept.size(), "a size that carries a GTIN got another one");
        return;
    }
    std::vector<std::string> expected = kept;
    for (const std::string& k : kept)
        if (const auto it = map.find(k); it != map.end())
            for (const std::string& g : it->second)
                if (std::find(expected.begin(), expected.end(), g) == expected.end()) expected.push_back(g);
    fuzz::Check(codes.size() == expected.size(), "a size got other GTINs than those mapped to its codes");
    for (std::size_t i = 0; i < expected.size(); ++i)
        fuzz::Check(codes[i].AsString() == expected[i], "a size's GTINs are not in map order", expected[i]);
}

void CheckBody(const Json& card, const Json& body, const CardPayload::GtinMap& map) {
    fuzz::Check(body.IsObject(), "the body is not an object");
    std::vector<std::string> keys,
        want = {"nmID", "vendorCode", "kizMarked", "brand", "title", "description", "sizes"};
    for (const Json::Member& m : body.AsObject())
        keys.push_back(m.key);
    for (const char* optional : {"dimensions", "characteristics"})
        if (body.Find(optional)) want.emplace_back(optional);
    fuzz::Check(keys == want, "the body's members are not the fixed ones in their order");

    const Json* vendor = card.Find("vendorCode");
    const std::string vendorCode = vendor && vendor->IsString() ? vendor->AsString() : std::string();
    fuzz::Check(body.Find("vendorCode")->AsString() == Trim(vendorCode), "the vendor code is not trimmed");
    const Json* kiz = card.Find("kizMarked");
    fuzz::Check(body.Find("kizMarked")->AsBool() == (kiz && kiz->IsBool() && kiz->AsBool()),
                "kizMarked is not the card's JSON true");

    const Json* sizes = card.Find("sizes");
    const Json::Array& entries = body.Find("sizes")->AsArray();
    const std::size_t count = sizes && sizes->IsArray() ? sizes->AsArray().size() : 0;
    fuzz::Check(entries.size() == count, "the body has another number of sizes than the card");
    for (std::size_t i = 0; i < count; ++i)
        CheckSize(sizes->AsArray()[i], entries[i], map);
    fuzz::Check(CardPayload::SizesText(body).size() == count, "the dry run lists another number of sizes");

    // Dimensions: each numeric member of the four as the double nearest to it.
    const Json* dims = card.Find("dimensions");
    const Json* outDims = body.Find("dimensions");
    for (const char* key : {"length", "width", "height", "weightBrutto"}) {
        const Json* v = dims && dims->IsObject() ? dims->Find(key) : nullptr;
        const Json* out = outDims ? outDims->Find(key) : nullptr;
        fuzz::Check((v && v->IsNumber()) == (out != nullptr), "a dimension was dropped or made up", key);
        if (out) CheckDouble(*v, *out);
    }

    // Characteristics: those with a numeric id and a value that converts, in order.
    std::size_t kept = 0;
    if (const Json* list = card.Find("characteristics"); list && list->IsArray())
        for (const Json& ch : list->AsArray()) {
            const Json* id = ch.Find("id");
            const Json* value = ch.Find("value");
            if (id && id->IsNumber() && value &&
                (value->IsString() || value->IsNumber() || value->IsBool() || value->IsArray()))
                ++kept;
        }
    const Json* outChars = body.Find("characteristics");
    fuzz::Check((outChars ? outChars->AsArray().size() : 0) == kept,
                "characteristics were dropped or made up");

    std::string text;
    fuzz::Guarded<>([&] { text = WriteJson(body); });
    fuzz::Check(fuzz::IsPrintableAscii(text), "the body is not written as printable ASCII", text);
    Json back;
    fuzz::Guarded<>([&] { back = ParseJson(text); });
    fuzz::Check(back == body, "the written body reads back as another body", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    Json card;
    try {
        card = ParseJson(fuzz::AsText(data, size));
    } catch (const JsonError&) {
        return 0;
    }
    const Expect want = Rules(card);
    const CardPayload::GtinMap map = card.IsObject() ? MapFor(card) : CardPayload::GtinMap{};
    Json body;
    bool refusedAsFormat = false;
    const bool built = fuzz::Guarded<JsonError, FormatError>([&] {
        try {
            body = CardPayload::Build(card, map);
        } catch (const FormatError&) {
            refusedAsFormat = true;
            throw;
        }
    });
    if (!built) {
        if (refusedAsFormat)
            fuzz::Check(want.formatError || want.hugeNumber, "the body refused a number its rules take");
        else
            fuzz::Check(want.jsonError, "the body refused as malformed a card its rules take");
        return 0;
    }
    fuzz::Check(!want.jsonError && !want.formatError, "the body took a card its rules refuse");
    CheckBody(card, body, map);
    return 0;
}
