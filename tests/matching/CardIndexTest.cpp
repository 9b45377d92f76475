/*
 * Tests CardIndex: how it reads WB card JSON into a map from each sku code to the card-and-size
 * variants that carry it, along with its lenient field readers, its colour reader and the GTIN
 * check-digit test. Build trims each code and keeps keys in the order they first appear,
 * duplicates included. A code that passes the GTIN check is not a key; instead it sets HasGtin on
 * the variant of its size. Build reports one count line through its callback. Structural
 * mismatches throw JsonError and fractional ids throw FormatError. CardVariant's name and size
 * texts are checked last.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/Error.h"
#include "common/Json.h"
#include "marketplace/WbApi.h"
#include "matching/CardIndex.h"

using namespace hm;

namespace {

constexpr const char* kGtin = "02900000000018";  // valid check digit
// A 13-digit code, which is always a key.
constexpr const char* kBar = "2000000000022";

std::vector<Json> Cards(const std::string& json) {
    return ParseJson(json).AsArray();
}

// Keys in index order, each with the tech sizes of its variants.
std::vector<std::string> Keys(const CardIndex::Map& index) {
    std::vector<std::string> keys;
    for (const auto& [key, variants] : index) {
        std::string k = key + ":";
        for (const CardVariant& v : variants)
            k += "[" + v.TechSize + "]";
        keys.push_back(k);
    }
    return keys;
}

}  // namespace

// Only exactly 14 ASCII digits can pass; a wrong length, a letter, a blank at either end or an
// Arabic-Indic digit all fail. The cases follow the GTIN mod-10 rule: for ...0001, the last data
// digit 1 weighs 3, and 10 − 3 = 7, so ...17 passes and ...10 fails.
TEST(Gtin, CheckDigit) {
    struct Case {
        const char* text;
        bool ok;
    };
    for (const Case& c : std::vector<Case>{{"00000000000000", true},
                                           {"00000000000017", true},
                                           {"00000000000010", false},
                                           {"12345678901231", true},
                                           {"12345678901232", false},
                                           {"0000000000017", false},
                                           {"0000000000001A", false},
                                           {" 00000000000017", false},
                                           {"00000000000017 ", false},
                                           {"0000000000001\u0667", false},
                                           {"", false}})
        EXPECT_EQ(WbApi::GtinCheckDigitOk(c.text), c.ok) << c.text;
}

// Str gives strings and number text exactly as written, and nothing for bools, nulls, arrays,
// missing keys or a card that is not an object. Long trims numeric strings, but gives nothing for
// a string with a dot or one that overflows. For JSON numbers it is strict: a fraction, 1.0, an
// exponent or a value past INT64_MAX throws FormatError.
TEST(CardIndex, LenientReaders) {
    const Json card = ParseJson(R"({"s":"text","n":1.50,"i":" -42 ","dot":"4.2","big":"99999999999999999999",
        "b":true,"z":null,"a":[1],"w":9223372036854775807,"x":5,"x":6})");
    EXPECT_EQ(CardIndex::Str(card, "s"), "text");
    EXPECT_EQ(CardIndex::Str(card, "n"), "1.50");  // as written
    EXPECT_EQ(CardIndex::Str(card, "missing"), std::nullopt);
    for (const char* other : {"b", "z", "a"})
        EXPECT_EQ(CardIndex::Str(card, other), std::nullopt) << other;
    EXPECT_EQ(CardIndex::Str(Json("s"), "s"), std::nullopt);

    EXPECT_EQ(CardIndex::Long(card, "i"), -42);
    EXPECT_EQ(CardIndex::Long(card, "w"), INT64_MAX);
    EXPECT_EQ(CardIndex::Long(card, "x"), 6);  // the later duplicate wins
    for (const char* none : {"dot", "big", "s", "b", "z", "a", "missing"})
        EXPECT_EQ(CardIndex::Long(card, none), std::nullopt) << none;
    for (const char* bad : {R"({"n":1.5})", R"({"n":1.0})", R"({"n":1e3})", R"({"n":9223372036854775808})"})
        EXPECT_THROW(CardIndex::Long(ParseJson(bad), "n"), FormatError) << bad;
}

// An empty list still reports its count line, with both counts zero.
TEST(CardIndex, EmptyListGivesEmptyIndexAndZeroCounts) {
    std::vector<std::string> lines;
    const CardIndex::Map index = CardIndex::Build({}, [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(lines, std::vector<std::string>{"Карточек прочитано: 0, баркодов в них: 0"});
}

// The count line's first number counts every card, even one with no sizes. The second counts
// distinct keys: X, X, X, X and Y give 2.
TEST(CardIndex, KeysFollowTheCodesOfEachSize) {
    struct Case {
        const char* name;
        std::string cards;
        std::vector<std::string> keys;
    };
    const std::string g = kGtin, b = kBar;
    const std::vector<Case> cases = {
        {"no sizes, sizes not an array, size without skus, skus not an array",
         R"([{"nmID":1},{"nmID":2,"sizes":{}},{"sizes":[{"techSize":"S"},{"techSize":"M","skus":"x"}]}])",
         {}},
        {"barcode and GTIN: only the barcode is a key",
         R"([{"sizes":[{"techSize":"S","skus":[")" + b + R"(",")" + g + R"("]}]}])",
         {b + ":[S]"}},
        {"blanks around a code are trimmed; blank codes and nulls skipped",
         R"([{"sizes":[{"techSize":"S","skus":["  )" + b + R"(\u00A0","   ","",null]}]}])",
         {b + ":[S]"}},
        {"letters and 12 digits are keys too; a broken GTIN is a barcode",
         R"([{"sizes":[{"techSize":"S","skus":["ABC-1","200000000002","02900000000019"]}]}])",
         {"ABC-1:[S]", "200000000002:[S]", "02900000000019:[S]"}},
        {"same barcode in two sizes, two cards, and twice in one size",
         R"([{"sizes":[{"techSize":"S","skus":["X"]},{"techSize":"M","skus":["Y","X"]}]},
             {"sizes":[{"techSize":"L","skus":["X","X"]}]}])",
         {"X:[S][M][L][L]", "Y:[M]"}},
        {"keys are case-sensitive",
         R"([{"sizes":[{"techSize":"S","skus":["ab","AB"]}]}])",
         {"ab:[S]", "AB:[S]"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        const CardIndex::Map index =
            CardIndex::Build(Cards(c.cards), [&](std::string_view l) { lines.emplace_back(l); });
        EXPECT_EQ(Keys(index), c.keys) << c.name;
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0], "Карточек прочитано: " + std::to_string(Cards(c.cards).size()) +
                                ", баркодов в них: " + std::to_string(c.keys.size()))
            << c.name;
    }
}

// Only nmID is read as a number, from a trimmed string. Title, vendor code and tech size keep
// their blanks. HasGtin is set only on the variant whose size holds the valid GTIN, a missing nmID
// gives 0, and Find returns null for an unknown code.
TEST(CardIndex, VariantCarriesTheCardAndTheSize) {
    const CardIndex::Map index = CardIndex::Build(Cards(std::string(R"([
        {"nmID":"  77 ","title":"Платье ","vendorCode":" ART-1 ","imtID":5,
         "characteristics":[{"name":"Цвет","value":["синий"]}],
         "sizes":[{"techSize":" 42 ","wbSize":"44","skus":[")") +
                                                        kBar + R"(",")" + kGtin + R"("]},
                  {"techSize":"44","skus":["OTHER"]}]},
        {"title":7,"sizes":[{"wbSize":"M","skus":["NOID"]}]}])"));

    const auto* first = index.Find(kBar);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);
    const CardVariant& v = first->front();
    EXPECT_EQ(v.NmId, 77);  // a numeric string is read leniently
    EXPECT_EQ(v.Title, "Платье ");
    EXPECT_EQ(v.Color, "синий");
    EXPECT_EQ(v.VendorCode, " ART-1 ");
    EXPECT_EQ(v.TechSize, " 42 ");
    EXPECT_EQ(v.WbSize, "44");
    EXPECT_TRUE(v.HasGtin);

    const CardVariant& other = index.Find("OTHER")->front();
    EXPECT_FALSE(other.HasGtin);  // the GTIN belongs to the other size
    EXPECT_EQ(other.WbSize, "");

    const CardVariant& noId = index.Find("NOID")->front();
    EXPECT_EQ(noId.NmId, 0);
    EXPECT_EQ(noId.Title, "7");  // a number gives its text
    EXPECT_EQ(index.Find("nothing"), nullptr);
}

// A card or size that is not an object, or a sku that is neither a string nor null, throws
// JsonError. A null sku is skipped, as an earlier case shows. A fractional or exponent nmID throws
// FormatError instead.
TEST(CardIndex, MalformedCardsFail) {
    struct Case {
        const char* cards;
        bool format;  // FormatError, else JsonError
    };
    for (const Case& c : std::vector<Case>{{R"([{"sizes":[]}, 5])", false},
                                           {R"([null])", false},
                                           {R"([{"sizes":["S"]}])", false},
                                           {R"([{"sizes":[{"skus":["A", 2000000000022]}]}])", false},
                                           {R"([{"sizes":[{"skus":[["A"]]}]}])", false},
                                           {R"([{"nmID":12.5}])", true},
                                           {R"([{"nmID":1e2}])", true}}) {
        try {
            CardIndex::Build(Cards(c.cards));
            ADD_FAILURE() << "no failure: " << c.cards;
        } catch (const FormatError&) {
            EXPECT_TRUE(c.format) << c.cards;
        } catch (const JsonError&) {
            EXPECT_FALSE(c.format) << c.cards;
        }
    }
}

// The name matches after trimming and ignoring case, but only as a whole ("Цвета" does not match).
// Only an array value counts, and its non-blank strings are trimmed and joined with ", ". The
// first characteristic that yields a text wins.
TEST(CardIndex, ReadColor) {
    struct Case {
        const char* name;
        const char* characteristics;
        const char* color;
    };
    for (
        const Case& c : std::vector<Case>{
            {"lower case name with a blank, two texts",
             R"([{"name":"цвет ","value":["красный","  белый "]}])", "красный, белый"},
            {"a single string is passed over for a later match",
             R"([{"name":"Цвет","value":"красный"},{"name":"ЦВЕТ","value":["зелёный"]}])", "зелёный"},
            {"no non-blank string is passed over",
             R"([{"name":"Цвет","value":[" ",1,null]},{"name":"Цвет","value":["x"]},{"name":"Цвет","value":["y"]}])",
             "x"},
            {"other elements of the array are ignored", R"([{"name":"Цвет","value":[1,"a",{},"b"]}])",
             "a, b"},
            {"other names and odd elements", R"([{"name":"Цвета","value":["a"]},5,{"value":["b"]}])", ""},
            {"no characteristics", "null", ""},
        }) {
        const Json card = ParseJson(std::string(R"({"characteristics":)") + c.characteristics + "}");
        EXPECT_EQ(CardIndex::ReadColor(card), c.color) << c.name;
    }
    EXPECT_EQ(CardIndex::ReadColor(Json::MakeObject()), "");
}

// Both derived texts follow one rule: each part trimmed, the second in its frame only when both are there.
TEST(CardVariant, NameAndSizeTexts) {
    struct Case {
        const char* first;
        const char* second;
        const char* name;
        const char* size;
    };
    for (const Case& c : std::vector<Case>{{"Платье ", "", "Платье", "Платье"},
                                           {" M", " 44 ", "M 44", "M (44)"},
                                           {"", "44", "44", "44"},
                                           {"\u00A0", "44 ", "44", "44"},
                                           {"  ", "  ", "", ""}}) {
        CardVariant v;
        // Both pairs get the same texts, so each case checks CardName and SizeText together.
        v.Title = v.TechSize = c.first;
        v.Color = v.WbSize = c.second;
        EXPECT_EQ(v.CardName(), c.name) << c.first << "|" << c.second;
        EXPECT_EQ(v.SizeText(), c.size) << c.first << "|" << c.second;
    }
}
