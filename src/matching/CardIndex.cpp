/*
 * Indexes cards by barcode. Build reads each card's shared fields into one base CardVariant, then
 * IndexSize copies it once per size, sets HasGtin when any code of that size passes the GTIN check
 * digit, and files a copy under every non-empty trimmed code that fails the check. Map keeps its
 * entries in a vector in first-seen order, and slots_ maps each key to its position there, so Slot
 * must extend both together. ReadColor supplies the base colour that every size of a card shares.
 */
#include "matching/CardIndex.h"

#include "common/Error.h"
#include "common/Text.h"
#include "marketplace/WbApi.h"

namespace hm::CardIndex {

const std::vector<CardVariant>* Map::Find(std::string_view barcode) const {
    const auto it = slots_.find(barcode);
    // The pointer points into entries_, so it is valid only until the next Slot appends a new
    // barcode, because that append may reallocate the vector.
    return it == slots_.end() ? nullptr : &entries_[it->second].second;
}

std::vector<CardVariant>& Map::Slot(std::string_view barcode) {
    const auto it = slots_.find(barcode);
    if (it != slots_.end()) return entries_[it->second].second;
    // The slot is recorded before the append, so entries_.size() is the position the new entry is
    // about to take: with 3 entries, the new key maps to 3.
    slots_.emplace(std::string(barcode), entries_.size());
    entries_.emplace_back(std::string(barcode), std::vector<CardVariant>{});
    return entries_.back().second;
}

void Map::clear() noexcept {
    // Both containers are emptied so that no slot is left pointing past the end of entries_.
    entries_.clear();
    slots_.clear();
}

namespace {

void IndexSize(const Json& size, const CardVariant& base, Map& index) {
    if (!size.IsObject()) throw JsonError("a card size is not a JSON object");
    const Json* skus = size.Find("skus");
    if (!skus || !skus->IsArray()) return;

    // The copy is made per size, so the sizes, and the HasGtin flag set below, never carry over
    // from one size to the next.
    CardVariant variant = base;
    variant.TechSize = JsonRead::LenientText(size, "techSize").value_or("");
    variant.WbSize = JsonRead::LenientText(size, "wbSize").value_or("");
    // This first pass sets HasGtin for the whole size before anything is filed, so every barcode
    // of the size gets the same flag wherever the GTIN sits in the list.
    for (const Json& code : skus->AsArray()) {
        if (WbApi::GtinCheckDigitOk(TrimView(JsonRead::TextOrNull(code)))) {
            variant.HasGtin = true;
            break;
        }
    }
    for (const Json& code : skus->AsArray()) {
        const std::string_view text = TrimView(JsonRead::TextOrNull(code));
        // Each occurrence is filed, so skus ["123", "123"] puts two variants under "123".
        if (text.empty() || WbApi::GtinCheckDigitOk(text)) continue;
        index.Slot(text).push_back(variant);
    }
}

}  // namespace

Map Build(const std::vector<Json>& cards, const LineSink& log) {
    Map index;
    std::size_t count = 0;
    for (const Json& card : cards) {
        if (!card.IsObject()) throw JsonError("a card is not a JSON object");
        CardVariant base;
        base.NmId = JsonRead::LenientInt64(card, "nmID").value_or(0);
        base.Title = JsonRead::LenientText(card, "title").value_or("");
        base.VendorCode = JsonRead::LenientText(card, "vendorCode").value_or("");
        base.Color = ReadColor(card);
        if (const Json* sizes = card.Find("sizes"); sizes && sizes->IsArray())
            for (const Json& size : sizes->AsArray())
                IndexSize(size, base, index);
        // A card that has no sizes array is still counted.
        ++count;
    }
    // index.size() counts distinct barcodes, not the variants filed under them.
    Emit(log, "Карточек прочитано: " + std::to_string(count) +
                  ", баркодов в них: " + std::to_string(index.size()));
    return index;
}

std::string ReadColor(const Json& card) {
    const Json* characteristics = card.Find("characteristics");
    if (!characteristics || !characteristics->IsArray()) return {};
    for (const Json& ch : characteristics->AsArray()) {
        const std::optional<std::string> name = JsonRead::LenientText(ch, "name");
        if (!name || !EqualsIgnoreCase(TrimView(*name), "Цвет")) continue;
        const Json* value = ch.Find("value");
        if (!value || !value->IsArray()) continue;
        std::string color;
        for (const Json& e : value->AsArray()) {
            if (!e.IsString()) continue;
            const std::string_view text = TrimView(e.AsString());
            if (text.empty()) continue;
            if (!color.empty()) color += ", ";
            color += text;
        }
        // A "Цвет" characteristic whose values are all blank or non-strings does not end the
        // search, and the next one is tried. For example, [" red ", 5, "blue"] gives "red, blue".
        if (!color.empty()) return color;
    }
    return {};
}

}  // namespace hm::CardIndex
