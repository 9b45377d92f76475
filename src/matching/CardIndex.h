#pragma once
// The cards of a cabinet indexed by barcode: every code of a card size that is not a valid GTIN-14
// counts as a barcode of that size. Find names its result rows from it and sees whether a row's size
// already holds a GTIN.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/Json.h"
#include "common/JsonRead.h"
#include "common/LineSink.h"
#include "matching/CardVariant.h"

namespace hm::CardIndex {

// Barcode → one variant per occurrence of the barcode, in reading order. Keys are compared ordinally
// and kept in the order they were first met, which is the order Find lists them in.
class Map {
public:
    using Entry = std::pair<std::string, std::vector<CardVariant>>;

    const std::vector<CardVariant>* Find(std::string_view barcode) const;
    // The list of a barcode, created empty when the barcode is new.
    std::vector<CardVariant>& Slot(std::string_view barcode);

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    std::vector<Entry>::const_iterator begin() const noexcept { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const noexcept { return entries_.end(); }
    void clear() noexcept;

private:
    // Not noexcept on purpose: the table then keeps each key's hash, so a lookup never hashes a key twice.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> slots_;
};

// Indexes the cards in order. A card or size that is not a JSON object, and a code that is neither a
// string nor null, throw JsonError; a card id with a fraction throws FormatError. With a sink, one line
// reports how many cards were read and how many distinct barcodes they hold.
Map Build(const std::vector<Json>& cards, const LineSink& log = {});

// The card's colour: the non-blank texts of the first "Цвет" characteristic (any letter case) whose
// value is an array holding some, trimmed and joined with ", "; empty when there is none.
std::string ReadColor(const Json& card);

// JsonRead's lenient readers under the index's own names; its code calls them by behaviour.
inline constexpr auto& Str = JsonRead::LenientText;
inline constexpr auto& Long = JsonRead::LenientInt64;

}  // namespace hm::CardIndex
