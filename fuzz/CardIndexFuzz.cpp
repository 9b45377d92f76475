// The card index over fuzzed cards (the input is one card object or a list of them). It fails exactly where
// its rules say (a card or size that is not an object, a code neither string nor null: JsonError; a card id
// with a fraction: FormatError); otherwise every trimmed code that is not a valid GTIN-14 is a key, once per
// occurrence, with its card's fields, and nothing else is.
#include <map>
#include <vector>

#include "FuzzSupport.h"
#include "common/Json.h"
#include "marketplace/WbApi.h"
#include "matching/CardIndex.h"

using namespace hm;

namespace {

// The outcome the card rules predict. Either fault flag means Build must throw. `variants` counts
// each code occurrence that becomes a key. `perBarcode` keeps them in card-then-size order, so a
// code listed twice in one size holds that size's variant twice.
struct Expect {
    bool jsonError = false;
    bool formatError = false;
    std::size_t variants = 0;
    std::map<std::string, std::vector<CardVariant>> perBarcode;  // in reading order
};

// A field as text: a string as it stands, a number by its NumberText, and anything else or absence
// as empty.
std::string Text(const Json& element, std::string_view name) {
    const Json* v = element.Find(name);
    if (!v) return {};
    return v->IsString() ? v->AsString() : v->IsNumber() ? v->NumberText() : std::string();
}

// Reading goes on past a faulty card or size, so the flags record a fault anywhere in the input,
// not only the first one.
Expect Rules(const std::vector<Json>& cards) {
    Expect e;
    for (const Json& card : cards) {
        if (!card.IsObject()) {
            e.jsonError = true;
            continue;
        }
        CardVariant base;
        // A numeric nmID that ToInt64 refuses, such as 1.5, is a FormatError. A string id is
        // parsed leniently, and an unparseable one becomes 0 with no fault.
        if (const Json* id = card.Find("nmID"); id && id->IsNumber()) {
            if (!id->ToInt64()) e.formatError = true;
            base.NmId = id->ToInt64().value_or(0);
        } else if (id && id->IsString()) {
            base.NmId = ParseInt64(TrimView(id->AsString())).value_or(0);
        }
        base.Title = Text(card, "title");
        base.VendorCode = Text(card, "vendorCode");
        const Json* sizes = card.Find("sizes");
        // A card without a sizes array adds no keys and is no fault.
        if (!sizes || !sizes->IsArray()) continue;
        for (const Json& size : sizes->AsArray()) {
            if (!size.IsObject()) {
                e.jsonError = true;
                continue;
            }
            const Json* skus = size.Find("skus");
            if (!skus || !skus->IsArray()) continue;
            CardVariant variant = base;
            variant.TechSize = Text(size, "techSize");
            variant.WbSize = Text(size, "wbSize");
            // HasGtin is decided over the whole size before any key is counted. With skus ["X",
            // <valid GTIN-14>], the key "X" therefore carries HasGtin true even though it comes
            // first.
            for (const Json& code : skus->AsArray())
                if (code.IsString() && WbApi::GtinCheckDigitOk(TrimView(code.AsString())))
                    variant.HasGtin = true;
            for (const Json& code : skus->AsArray()) {
                // A null code is skipped silently, while a number or any other non-string code is
                // a JsonError.
                if (code.IsNull()) continue;
                if (!code.IsString()) {
                    e.jsonError = true;
                    continue;
                }
                const std::string_view text = TrimView(code.AsString());
                // Blank codes and valid GTIN-14s never become keys.
                if (text.empty() || WbApi::GtinCheckDigitOk(text)) continue;
                ++e.variants;
                e.perBarcode[std::string(text)].push_back(variant);
            }
        }
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    Json root;
    try {
        root = ParseJson(fuzz::AsText(data, size));
    } catch (const JsonError&) {
        return 0;
    }
    std::vector<Json> cards;
    // A single card object is tested as a list of one card.
    if (root.IsArray())
        cards = root.AsArray();
    else
        cards.push_back(root);

    const Expect want = Rules(cards);
    CardIndex::Map index;
    std::string line;
    // The log callback keeps only the last line Build reports.
    const bool built = fuzz::Guarded<JsonError, FormatError>(
        [&] { index = CardIndex::Build(cards, [&](std::string_view l) { line = std::string(l); }); });
    if (!built) {
        fuzz::Check(want.jsonError || want.formatError, "the index refused cards its rules take");
        return 0;
    }
    // Because Rules scans every card, this demands that Build refuse input with a fault anywhere,
    // even in its last card.
    fuzz::Check(!want.jsonError && !want.formatError, "the index took cards its rules refuse");
    // The card count includes cards without sizes, and the barcode count is the number of distinct
    // keys.
    fuzz::Check(line == "Карточек прочитано: " + std::to_string(cards.size()) +
                            ", баркодов в них: " + std::to_string(index.size()),
                "the index's log line is wrong", line);

    fuzz::Check(index.size() == want.perBarcode.size(), "the index holds other barcodes than the cards");
    std::size_t variants = 0;
    for (const auto& [barcode, list] : index) {
        const auto it = want.perBarcode.find(barcode);
        fuzz::Check(it != want.perBarcode.end(), "the index holds a barcode no card has", barcode);
        fuzz::Check(list.size() == it->second.size(),
                    "a barcode is listed another number of times than it occurs", barcode);
        // Find must return the very list that iteration yields, compared by address.
        fuzz::Check(index.Find(barcode) == &list, "Find does not give the barcode's list", barcode);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const CardVariant& v = list[i];
            const CardVariant& w = it->second[i];
            fuzz::Check(v.NmId == w.NmId && v.Title == w.Title && v.VendorCode == w.VendorCode &&
                            v.TechSize == w.TechSize && v.WbSize == w.WbSize && v.HasGtin == w.HasGtin,
                        "a barcode's variant is not its card's size", barcode);
            // Rules does not predict the colour, so it is only checked to be valid UTF-8 without
            // edge spaces.
            fuzz::Check(fuzz::IsValidUtf8(v.Color) && !HasEdgeSpace(v.Color),
                        "a card colour is not trimmed text", v.Color);
        }
        variants += list.size();
    }
    fuzz::Check(variants == want.variants, "the index lost or added variants");

    // No fault was predicted here, so every card reaching ReadColor is an object.
    for (const Json& card : cards) {
        const std::string color = CardIndex::ReadColor(card);
        fuzz::Check(fuzz::IsValidUtf8(color) && !HasEdgeSpace(color), "ReadColor gave untrimmed text", color);
    }
    return 0;
}
