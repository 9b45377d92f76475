/*
 * Tests GroupGuard, which reads nmID, imtID and vendorCode from card JSON and uses them in three
 * ways. It finds cards whose vendor code starts or ends with white space, it pulls the blocking
 * article out of a group refusal text, and it turns a batch of refusal texts into one explanation.
 * Cases build cards from JSON literals and compare either nmID lists or exact message strings put
 * together from the constants below, so any change to GroupGuard's wording or ordering must be
 * mirrored here. Malformed numbers surface as FormatError, while cards that are not objects are
 * quietly skipped.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/Error.h"
#include "common/Json.h"
#include "matching/GroupGuard.h"

using namespace hm;

namespace {

// Parses a JSON array literal into the card list GroupGuard takes; a parse failure or a non-array
// would throw here, before the code under test runs.
std::vector<Json> Cards(const std::string& json) {
    return ParseJson(json).AsArray();
}

// Maps cards to nmIDs in input order so results compare as plain number lists; a card without nmID
// shows as 0.
std::vector<std::int64_t> Ids(const std::vector<Json>& cards) {
    std::vector<std::int64_t> ids;
    for (const Json& c : cards)
        ids.push_back(GroupGuard::NmId(c));
    return ids;
}

// Prefix that turns an article into a group refusal; other cases show that BlockingArticle keys on
// the tail "группе товаров у карточек" alone, case-sensitively.
const std::string kGroupWords = "Исправьте ошибки в данной группе товаров у карточек ";
// Expected closing sentence when a listed blocker's card has an edge space.
const char* const kSpacedEnd =
    " У виновника пробел в артикуле продавца — WB такой артикул не принимает. Программа убирает его сама при "
    "отправке.";
// Expected closing sentence when no listed blocker's card has an edge space, including blockers no
// card carries.
const char* const kFixFirstEnd = " Сначала исправьте ошибку этой карточки в WB, затем повторите «Добавить».";
// Expected opening of every explanation; the quoted blocker list follows it directly.
const char* const kExplainStart =
    "WB отклоняет ВСЮ группу товаров (imtID), если ошибка есть у любой её карточки. Виновник: ";

}  // namespace

// Readers are strict about JSON types. A numeric string for imtID reads as 0, a numeric vendorCode
// reads as empty, and non-object cards give 0, empty or false. A number that is not an integer
// fitting 64 bits (1.5, 1e20) throws FormatError instead of being truncated.
TEST(GroupGuard, ReadsIdsAndVendorCodeStrictly) {
    const Json card = ParseJson(R"({"nmID":12,"imtID":"34","vendorCode":"ART "})");
    EXPECT_EQ(GroupGuard::NmId(card), 12);
    EXPECT_EQ(GroupGuard::ImtId(card), 0);  // a numeric string is no number here
    EXPECT_EQ(GroupGuard::VendorCode(card), "ART ");
    EXPECT_EQ(GroupGuard::VendorCode(ParseJson(R"({"vendorCode":5})")), "");
    for (const Json& odd : {Json(5), Json(), ParseJson("[1]")}) {
        EXPECT_EQ(GroupGuard::NmId(odd), 0);
        EXPECT_EQ(GroupGuard::ImtId(odd), 0);
        EXPECT_EQ(GroupGuard::VendorCode(odd), "");
        EXPECT_FALSE(GroupGuard::HasEdgeSpace(odd));
    }
    EXPECT_THROW(GroupGuard::NmId(ParseJson(R"({"nmID":1.5})")), FormatError);
    EXPECT_THROW(GroupGuard::ImtId(ParseJson(R"({"imtID":1e20})")), FormatError);
}

// Edge space includes Unicode white space at either end, such as no-break and ideographic spaces.
// A blank only in the middle does not count, a code of one blank does, and the empty code does
// not.
TEST(GroupGuard, EdgeSpace) {
    for (const auto& [code, spaced] : std::vector<std::pair<const char*, bool>>{{"ART ", true},
                                                                                {" ART", true},
                                                                                {"\u00A0ART", true},
                                                                                {"ART\u3000", true},
                                                                                {"AR T", false},
                                                                                {"ART", false},
                                                                                {"", false},
                                                                                {" ", true}}) {
        Json card = Json::MakeObject();
        card.Add("vendorCode", Json(code));
        EXPECT_EQ(GroupGuard::HasEdgeSpace(card), spaced) << "[" << code << "]";
    }
}

// Each case lists the cards, the selected nmIDs and the expected sibling nmIDs in input order.
TEST(GroupGuard, FixableSiblings) {
    struct Case {
        const char* name;
        std::string cards;
        std::unordered_set<std::int64_t> selected;
        std::vector<std::int64_t> expected;
    };
    // Siblings are unselected cards with an edge space that share a nonzero imtID with a selected
    // card. imtID 0 or a missing imtID means no group, non-objects are skipped, and order follows
    // the input: with card 1 selected in group 9, spaced cards 5 and 4 come out as {5, 4}.
    const std::vector<Case> cases = {
        {"the spaced card of the selected card's group",
         R"([{"nmID":1,"imtID":9,"vendorCode":"A"},{"nmID":2,"imtID":9,"vendorCode":"B"},
             {"nmID":3,"imtID":9,"vendorCode":"C "},{"nmID":4,"imtID":8,"vendorCode":"D "}])",
         {1},
         {3}},
        {"the selected card has group 0",
         R"([{"nmID":1,"imtID":0,"vendorCode":"A"},{"nmID":3,"imtID":0,"vendorCode":"C "}])",
         {1},
         {}},
        {"the selected card has no group",
         R"([{"nmID":1,"vendorCode":"A"},{"nmID":3,"vendorCode":"C "}])",
         {1},
         {}},
        {"a selected spaced card is never its own sibling",
         R"([{"nmID":1,"imtID":9,"vendorCode":" A"},{"nmID":2,"imtID":9,"vendorCode":"B "}])",
         {1, 2},
         {}},
        {"a blank in the middle is no edge space",
         R"([{"nmID":1,"imtID":9,"vendorCode":"A"},{"nmID":2,"imtID":9,"vendorCode":"B B"}])",
         {1},
         {}},
        {"cards that are not objects are passed over, order kept",
         R"([7,{"nmID":5,"imtID":9,"vendorCode":"E "},{"nmID":1,"imtID":9,"vendorCode":"A"},null,
             {"nmID":4,"imtID":9,"vendorCode":" D"}])",
         {1},
         {5, 4}},
        {"nothing selected", R"([{"nmID":1,"imtID":9,"vendorCode":"A "}])", {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<Json> cards = Cards(c.cards);
        EXPECT_EQ(Ids(GroupGuard::FixableSiblings(cards, c.selected)), c.expected) << c.name;
    }
    // A fractional imtID throws rather than being read as group 0, so malformed data is not
    // mistaken for an ungrouped card.
    EXPECT_THROW(GroupGuard::FixableSiblings(Cards(R"([{"nmID":1,"imtID":9.5}])"), {1}), FormatError);
}

// Each case pairs a refusal text with the article it should yield, or none when the text is not a
// usable group refusal.
TEST(GroupGuard, BlockingArticle) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> article;
    };
    // White space after the phrase, including line feeds and Unicode spaces, is skipped greedily,
    // and the article then runs to the first ';' or the end with trailing blanks trimmed. The
    // article takes at least one character, so a ';' right after the blanks is itself the article.
    // A line break followed by more text, or two final line feeds, gives none. Note the pair of
    // edge cases: two blanks and a line feed give an empty article, while one trailing blank gives
    // none.
    const std::vector<Case> cases = {
        {"plain", kGroupWords + "ART-1", "ART-1"},
        {"followed by another error", kGroupWords + "ART-1; Ошибка в характеристике", "ART-1"},
        {"trailing blank", kGroupWords + "ART-1 ", "ART-1"},
        {"inner blank kept, first ';' ends it", kGroupWords + "ART 1;B;C", "ART 1"},
        {"one final line feed", kGroupWords + "ART-1\n", "ART-1"},
        {"carriage return and line feed at the end", kGroupWords + "ART-1\r\n", "ART-1"},
        {"a line break before more text", kGroupWords + "ART-1\nдальше", std::nullopt},
        {"two final line feeds", kGroupWords + "ART-1\n\n", std::nullopt},
        {"Unicode white space after the words", "группе товаров у карточек\u00A0\u2003ART-1", "ART-1"},
        {"line feed between the words and the code", "группе товаров у карточек\nART-1", "ART-1"},
        {"white space is taken greedily before the code", "группе товаров у карточек  ;", ";"},
        {"only blanks before the end", "группе товаров у карточек  \n", ""},
        {"letter case matters", "ГРУППЕ ТОВАРОВ У КАРТОЧЕК ART-1", std::nullopt},
        {"no code after the words", "группе товаров у карточек ", std::nullopt},
        {"an ordinary refusal", "ART-1: значение характеристики должно быть числом", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GroupGuard::BlockingArticle(c.text), c.article) << c.name;
}

// Cards 1 and 4 both trim to "ART-1" and both carry an edge space; card 3 has only an inner blank
// and the string "x" is not a card.
TEST(GroupGuard, OffenderCards) {
    const std::vector<Json> cards =
        Cards(R"([{"nmID":1,"vendorCode":"ART-1 "},{"nmID":2,"vendorCode":"ART-2"},
        {"nmID":3,"vendorCode":"A B"},"x",{"nmID":4,"vendorCode":" ART-1"},{"nmID":5,"vendorCode":"art-5 "}])");
    struct Case {
        std::vector<std::string> names;
        std::vector<std::int64_t> expected;
    };
    // OffenderCards matches trimmed names against trimmed vendor codes, case-sensitively, and
    // keeps only cards with an edge space, in card order; empty or blank names match nothing.
    for (const Case& c : std::vector<Case>{
             {{"ART-1"}, {1, 4}},     // named without the blank, found by the trimmed code
             {{" ART-1 "}, {1, 4}},   // names are trimmed too
             {{"ART-2", "A B"}, {}},  // named, but no edge space: never an offender
             {{"ART-5"}, {}},         // letter case matters
             {{"", "  "}, {}},
             {{}, {}},
         })
        EXPECT_EQ(Ids(GroupGuard::OffenderCards(cards, c.names)), c.expected)
            << testing::PrintToString(c.names);
}

// Card 11 is spaced, card 12 is unspaced in the same group, and card 13 shares card 11's trimmed
// code but has no group.
TEST(GroupGuard, ExplainGroupRefusals) {
    const std::vector<Json> cards = Cards(R"([{"nmID":11,"imtID":900,"vendorCode":"ART-1 "},
        {"nmID":12,"imtID":900,"vendorCode":"ART-2"},{"nmID":13,"vendorCode":"ART-1"}])");
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::optional<std::string> expected;
    };
    // Blocking articles are gathered once each in first-seen order, and "NOPE" and "NOPE "
    // collapse because articles are trimmed. A name carried by a card gets that card's nmID and
    // group, and the spaced ending is chosen when any listed blocker's card has an edge space.
    // Texts that are not group refusals, or that yield only an empty article, are ignored, and
    // nothing at all gives no message.
    const std::vector<Case> cases = {
        {"a spaced blocker",
         {kGroupWords + "ART-1 "},
         std::string(kExplainStart) + "«ART-1» (nmID 11, группа 900)." + kSpacedEnd},
        {"a blocker without a space",
         {kGroupWords + "ART-2"},
         std::string(kExplainStart) + "«ART-2» (nmID 12, группа 900)." + kFixFirstEnd},
        {"a blocker no card carries",
         {kGroupWords + "NOPE"},
         std::string(kExplainStart) + "«NOPE»." + kFixFirstEnd},
        {"one name once, in order; ordinary texts ignored",
         {"ART-2: цена", kGroupWords + "NOPE", kGroupWords + "ART-1; x", kGroupWords + "NOPE "},
         std::string(kExplainStart) + "«NOPE», «ART-1» (nmID 11, группа 900)." + kSpacedEnd},
        {"only ordinary refusals", {"ART-2: значение должно быть числом", ""}, std::nullopt},
        {"a group refusal naming only blanks", {"группе товаров у карточек  \n"}, std::nullopt},
        {"no texts", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GroupGuard::ExplainGroupRefusals(c.texts, cards), c.expected) << c.name;
    // With no cards every article is named bare and the fix-first ending follows, since no card
    // can show an edge space.
    EXPECT_EQ(GroupGuard::ExplainGroupRefusals({kGroupWords + "ART-1"}, {}),
              std::string(kExplainStart) + "«ART-1»." + kFixFirstEnd);
}
