/*
 * Tests how CardPayload::Build turns a marketplace card plus a barcode-to-GTIN map into the upload
 * body, and what it writes to the log while doing so. The tests cover which members are kept, how
 * mistyped values fall back to defaults, when GTINs are appended to a size's codes, how
 * characteristic values and dimensions are filtered, and which malformed cards throw FormatError
 * or JsonError. They also cover the strict readers Str and Long, and SizesText. The fixture points
 * HmStore::DirOverride at a temporary folder, so each test's log starts empty and can be read back
 * line by line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Error.h"
#include "common/Json.h"
#include "matching/CardPayload.h"
#include "reporting/HmLog.h"
#include "storage/HmStore.h"
#include "support/TempDir.h"

using namespace hm;

namespace {

// Build treats these three 14-digit codes as valid GTINs (see the cases below), so a size that
// lists one already counts as carrying a GTIN.
constexpr const char* kG1 = "02900000000018";
constexpr const char* kG2 = "02900000000025";
constexpr const char* kNew = "02900000000063";
constexpr const char* kBadCheck = "02900000000019";  // 14 digits, wrong check digit

// Every test writes its log lines into a fresh data folder and reads them back without the time stamp.
class CardPayloadTest : public testing::Test {
protected:
    // The override is set before any test body runs, so every log line goes into this test's own
    // folder. The member dir_ still exists when the destructor body resets the override.
    CardPayloadTest() { HmStore::DirOverride = dir_.path(); }
    ~CardPayloadTest() override { HmStore::DirOverride.reset(); }

    // Splits the log on CRLF and drops each line's time stamp. A trailing CRLF yields no empty
    // last entry, because start then equals the text size and the loop stops. A missing log file
    // gives an empty list.
    std::vector<std::string> LogMessages() const {
        std::vector<std::string> out;
        if (!std::filesystem::exists(HmLog::Path())) return out;
        const std::string text = test::ReadFile(HmLog::Path());
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            // The stamp is 10 date characters, a space, 8 time characters and a space, which makes
            // 20 characters cut from the front of each line.
            out.push_back(text.substr(start + 20, end - start - 20));  // "dd.MM.yyyy HH:mm:ss "
            start = end + 2;
        }
        return out;
    }

private:
    test::TempDir dir_;
};

// Parses the expected text before comparing, so its spacing and line breaks don't matter. The
// failure message shows the actual body serialized next to the wanted text.
void ExpectJson(const Json& actual, const std::string& expected, const std::string& what = {}) {
    EXPECT_EQ(actual, ParseJson(expected))
        << what << "\n  got: " << WriteJson(actual) << "\n want: " << expected;
}

// Wraps a skus array in a card with nmID 5 and one size with chrtID 9. The built size is then
// compared against {"chrtID":9,"techSize":"","wbSize":"","skus":...}.
std::string SizeCard(const std::string& skus) {
    return R"({"nmID":5,"sizes":[{"chrtID":9,"skus":)" + skus + "}]}";
}

}  // namespace

// Members outside the body's list are dropped: imtID, subjectID, photos, needKiz and createdAt,
// plus a characteristic's name and charcType, a dimension's isValid and extra, and a size's price.
// The remaining members come out in the body's fixed order, not in the card's order.
TEST_F(CardPayloadTest, BodyHoldsExactlyTheListedMembersInOrder) {
    const Json card = ParseJson(R"({
        "imtID": 11, "subjectID": 3, "photos": [{"big": "x"}], "description": "описание", "title": "Платье",
        "brand": "Бренд", "kizMarked": true, "vendorCode": "ART-1", "nmID": 123, "needKiz": true,
        "characteristics": [{"name": "Длина", "id": 7, "value": 42, "charcType": 4}],
        "dimensions": {"isValid": true, "weightBrutto": 0.35, "height": 5, "width": 20, "length": 30, "extra": 1},
        "sizes": [{"skus": ["2000000000022"], "wbSize": "44", "price": 10, "techSize": "M", "chrtID": 99}],
        "createdAt": "2024-01-01T00:00:00Z"})");
    ExpectJson(CardPayload::Build(card, {}), R"({"nmID":123,"vendorCode":"ART-1","kizMarked":true,
        "brand":"Бренд","title":"Платье","description":"описание",
        "sizes":[{"chrtID":99,"techSize":"M","wbSize":"44","skus":["2000000000022"]}],
        "dimensions":{"length":30,"width":20,"height":5,"weightBrutto":0.35},
        "characteristics":[{"id":7,"value":42}]})");
}

// Wrong types fall back to defaults instead of failing: a number vendorCode, a null brand and an
// array title become "", and an object sizes becomes []. Dimensions with no numeric member and an
// empty characteristics list are left out of the body altogether.
TEST_F(CardPayloadTest, MissingAndMistypedMembersAreLenient) {
    ExpectJson(
        CardPayload::Build(ParseJson(R"({"vendorCode":5,"brand":null,"title":["x"],"sizes":{},
        "dimensions":{"length":"30"},"characteristics":[]})"),
                           {}),
        R"({"nmID":0,"vendorCode":"","kizMarked":false,"brand":"","title":"","description":"","sizes":[]})");
    // A string chrtID becomes 0 and null skus become []. An empty size object still gets all four
    // members with their defaults.
    ExpectJson(CardPayload::Build(ParseJson(R"({"sizes":[{"chrtID":"9","techSize":1,"skus":null},{}]})"), {}),
               R"({"nmID":0,"vendorCode":"","kizMarked":false,"brand":"","title":"","description":"","sizes":[
                   {"chrtID":0,"techSize":"","wbSize":"","skus":[]},{"chrtID":0,"techSize":"","wbSize":"","skus":[]}]})");
    EXPECT_TRUE(LogMessages().empty());
}

// Each case runs the single size of SizeCard through Build with its own map and compares that
// size's skus with the expected array.
TEST_F(CardPayloadTest, CodesOfEachSize) {
    struct Case {
        const char* name;
        std::string skus;
        CardPayload::GtinMap map;
        std::string expected;
        bool carriesGtin;
    };
    const std::string b1 = "2000000000022", b2 = "2000000000039";
    // Builds a JSON array text from the codes. Once the string holds more than "[", each further
    // code is preceded by a comma, so list({"a","b"}) gives ["a","b"].
    auto list = [](std::initializer_list<std::string> codes) {
        std::string s = "[";
        for (const std::string& c : codes)
            s += (s.size() > 1 ? ",\"" : "\"") + c + "\"";
        return s + "]";
    };
    // Once a size lists a valid GTIN, nothing is appended. Otherwise each mapped barcode adds its
    // GTINs in map order, skipping any GTIN already present. Codes are trimmed and blank or null
    // ones dropped. Map lookups match the trimmed code exactly and case-sensitively, so "abc" and
    // a key with a leading blank never match.
    const std::vector<Case> cases = {
        {"a size with a GTIN gets nothing more", list({b1, kG1}), {{b1, {kG2}}}, list({b1, kG1}), true},
        {"a mapped barcode gets its GTIN", list({b1}), {{b1, {kNew}}}, list({b1, kNew}), false},
        {"one GTIN from two barcodes is appended once",
         list({b1, b2}),
         {{b1, {kNew}}, {b2, {kNew}}},
         list({b1, b2, kNew}),
         false},
        {"every GTIN of a barcode, in list order",
         list({b1}),
         {{b1, {kG2, kNew}}},
         list({b1, kG2, kNew}),
         false},
        {"a wrong check digit is no GTIN",
         list({b1, kBadCheck}),
         {{b1, {kNew}}},
         list({b1, kBadCheck, kNew}),
         false},
        {"a GTIN the size lists is not appended again",
         list({b1, kBadCheck}),
         {{b1, {kBadCheck}}},
         list({b1, kBadCheck}),
         false},
        {"codes are trimmed; empty codes and nulls are dropped",
         "[\" " + b1 + "\\t\",\"\",null,\"  \"]",
         {{b1, {kNew}}},
         list({b1, kNew}),
         false},
        {"a GTIN with blanks still counts once trimmed",
         "[\"" + b1 + "\",\" " + kG1 + " \"]",
         {{b1, {kNew}}},
         list({b1, kG1}),
         true},
        {"unmapped codes add nothing",
         list({b1, "ABC"}),
         {{"abc", {kNew}}, {" " + b1, {kNew}}},
         list({b1, "ABC"}),
         false},
        {"no codes at all", "[]", {{b1, {kNew}}}, "[]", false},
    };
    for (const Case& c : cases) {
        // Only the first size of the body is checked. The case name goes into the failure message.
        const Json body = CardPayload::Build(ParseJson(SizeCard(c.skus)), c.map);
        ExpectJson(body.Find("sizes")->AsArray().at(0),
                   R"({"chrtID":9,"techSize":"","wbSize":"","skus":)" + c.expected + "}", c.name);
    }
}

// Sizes one and three already carry kG1 and kG2, and size two gets kNew through its mapped
// barcode. The expected single log line names the card id and the count 2 of the sizes left as
// they were.
TEST_F(CardPayloadTest, SizesWithAGtinAreReportedOnce) {
    const Json card =
        ParseJson(std::string(R"({"nmID":4242,"sizes":[{"skus":[")") + kG1 +
                  R"(","2000000000022"]},{"skus":["2000000000039"]},{"skus":[")" + kG2 + R"("]}]})");
    const Json body = CardPayload::Build(card, {{"2000000000022", {kNew}}, {"2000000000039", {kNew}}});
    ASSERT_EQ(body.Find("sizes")->AsArray().size(), 3u);  // every size has its entry, changed or not
    EXPECT_EQ(LogMessages(),
              std::vector<std::string>{
                  "nmID 4242: GTIN уже стоит в размерах 2 — оставил как есть, новые коды в них не добавлял"});
}

TEST_F(CardPayloadTest, VendorCodeIsSentTrimmed) {
    struct Case {
        const char* vendorCode;
        const char* sent;
        bool logged;
    };
    // Both ordinary blanks and the no-break space are trimmed from the ends, while an inner blank
    // is kept. A code made only of blanks is sent as "". A line is logged only when trimming
    // changed something.
    for (const Case& c : std::vector<Case>{{"ART-1 ", "ART-1", true},
                                           {"\u00A0ART-1", "ART-1", true},
                                           {"ART 1", "ART 1", false},
                                           {"   ", "", true},
                                           {"ART-1", "ART-1", false}}) {
        // Each case gets its own folder, so lines logged by an earlier case don't show up in this
        // case's log.
        test::TempDir dir;
        HmStore::DirOverride = dir.path();
        Json card = Json::MakeObject();
        card.Add("vendorCode", Json(c.vendorCode));
        const Json body = CardPayload::Build(card, {});
        EXPECT_EQ(body.Find("vendorCode")->AsString(), c.sent);
        // The log line quotes the code as the card had it, before trimming.
        const std::vector<std::string> expected =
            c.logged ? std::vector<std::string>{std::string("артикул продавца «") + c.vendorCode +
                                                "» — пробелы по краям убраны при отправке"}
                     : std::vector<std::string>{};
        EXPECT_EQ(LogMessages(), expected) << c.vendorCode;
    }
}

TEST_F(CardPayloadTest, MarkingFlagIsTrueOnlyForJsonTrue) {
    // Only a JSON boolean true gives true. The string "true", the number 1 and a missing member
    // all give false.
    for (const auto& [member, expected] :
         std::vector<std::pair<std::string, bool>>{{R"("kizMarked":true)", true},
                                                   {R"("kizMarked":false)", false},
                                                   {R"("kizMarked":"true")", false},
                                                   {R"("kizMarked":1)", false},
                                                   {R"("x":1)", false}}) {
        const Json body = CardPayload::Build(ParseJson("{" + member + "}"), {});
        EXPECT_EQ(*body.Find("kizMarked"), Json(expected)) << member;
    }
}

TEST_F(CardPayloadTest, CharacteristicValuesKeepTheirKinds) {
    struct Case {
        const char* value;     // the card's "value" member, or empty for none
        const char* expected;  // the body's value, or empty when the characteristic is dropped
    };
    // Numbers are written back in normal form, so 1.50 gives 1.5, 1e2 gives 100 and 1e-400
    // underflows to 0. Arrays lose their nulls and objects, even inside nested arrays. A null
    // value, an object value or a missing value drops the characteristic. With nothing left, the
    // body has no characteristics member.
    for (const Case& c : std::vector<Case>{
             {"42", "42"},
             {"-7", "-7"},
             {"0.5", "0.5"},
             {"1.50", "1.5"},
             {"1e2", "100"},
             {"9007199254740993", "9007199254740992"},  // beyond 2^53 a whole number loses precision
             {"1e-400", "0"},
             {R"(["красный","белый"])", R"(["красный","белый"])"},
             {R"("текст")", R"("текст")"},
             {"true", "true"},
             {"false", "false"},
             {"[null,null]", "[]"},
             {R"([1,null,"a",{},[2,null],false])", R"([1,"a",[2],false])"},
             {"null", ""},
             {R"({"a":1})", ""},
             {"", ""},
         }) {
        // An empty case value leaves the "value" member out entirely, which gives the
        // missing-value case.
        const std::string ch =
            std::string(R"({"id":7,"name":"Имя")") + (*c.value ? R"(,"value":)" : "") + c.value + "}";
        const Json body = CardPayload::Build(ParseJson(R"({"characteristics":[)" + ch + "]}"), {});
        const Json* list = body.Find("characteristics");
        if (!*c.expected) {
            EXPECT_EQ(list, nullptr) << c.value;
            continue;
        }
        ASSERT_NE(list, nullptr) << c.value;
        ExpectJson(*list, std::string(R"([{"id":7,"value":)") + c.expected + "}]", c.value);
    }
}

// Only a JSON number is accepted as id. A missing id, a string "7" and a null each drop their
// characteristic.
TEST_F(CardPayloadTest, CharacteristicsWithoutANumericIdAreDropped) {
    const Json body = CardPayload::Build(
        ParseJson(
            R"({"characteristics":[{"value":1},{"id":"7","value":1},{"id":null,"value":1},{"id":8,"value":2}]})"),
        {});
    ExpectJson(*body.Find("characteristics"), R"([{"id":8,"value":2}])");
}

// Only numeric members of an object are kept, written in the order length, width, height,
// weightBrutto, and 20.0 comes out as 20. A non-object, or an object with no numbers, leaves the
// body without dimensions.
TEST_F(CardPayloadTest, DimensionsKeepTheNumbersThatAreThere) {
    struct Case {
        const char* dimensions;
        const char* expected;  // empty: no "dimensions" in the body
    };
    for (const Case& c : std::vector<Case>{
             {R"({"length":"30","width":null,"isValid":true})", ""},
             {R"({})", ""},
             {R"([30,20,5,1])", ""},
             {R"({"weightBrutto":1.25})", R"({"weightBrutto":1.25})"},
             {R"({"height":5,"length":30})", R"({"length":30,"height":5})"},
             {R"({"length":30,"width":20.0,"height":5,"weightBrutto":2})",
              R"({"length":30,"width":20,"height":5,"weightBrutto":2})"},
         }) {
        const Json body =
            CardPayload::Build(ParseJson(std::string(R"({"dimensions":)") + c.dimensions + "}"), {});
        const Json* dims = body.Find("dimensions");
        if (!*c.expected) {
            EXPECT_EQ(dims, nullptr) << c.dimensions;
            continue;
        }
        ASSERT_NE(dims, nullptr) << c.dimensions;
        ExpectJson(*dims, c.expected, c.dimensions);
    }
}

// JsonError marks a wrong shape: a card that is not an object, a size or characteristic that is
// not an object, or a sku that is neither a string nor null. FormatError marks numbers that must
// be whole but are not. Examples are 12.5, 9223372036854775808 (one past the int64 maximum), a
// chrtID written as 1e3, and a value of 1e400, which is beyond the double range.
TEST_F(CardPayloadTest, MalformedCardsFail) {
    struct Case {
        const char* card;
        bool format;  // FormatError, else JsonError
    };
    for (const Case& c : std::vector<Case>{
             {R"([])", false},
             {R"("card")", false},
             {R"({"sizes":[{"skus":[]},"S"]})", false},
             {R"({"sizes":[{"skus":["2000000000022",2000000000022]}]})", false},
             {R"({"sizes":[{"skus":[true]}]})", false},
             {R"({"characteristics":[{"id":1,"value":1},[]]})", false},
             {R"({"nmID":12.5})", true},
             {R"({"nmID":9223372036854775808})", true},
             {R"({"sizes":[{"chrtID":1e3}]})", true},
             {R"({"characteristics":[{"id":2.5,"value":1}]})", true},
             {R"({"characteristics":[{"id":2,"value":1e400}]})", true},
         }) {
        try {
            CardPayload::Build(ParseJson(c.card), {});
            // Any other exception type is not caught here, so it escapes and fails the test.
            ADD_FAILURE() << "no failure: " << c.card;
        } catch (const FormatError&) {
            EXPECT_TRUE(c.format) << c.card;
        } catch (const JsonError&) {
            EXPECT_FALSE(c.format) << c.card;
        }
    }
}

// The card is read in the order of its log lines, and a failure leaves the lines written before it.
TEST_F(CardPayloadTest, AMalformedIdFailsAfterTheLinesBeforeIt) {
    const std::string vendorLine = "артикул продавца «ART-1 » — пробелы по краям убраны при отправке";
    struct Case {
        const char* what;
        std::string card;
        std::vector<std::string> lines;
    };
    // Read together, the cases show that sizes are handled before the vendor-code line is written.
    // The id is read as soon as a GTIN line needs it; otherwise it is read only after the
    // vendor-code line.
    const std::vector<Case> cases = {
        {"the vendor-code line comes first", R"({"nmID":12.5,"vendorCode":"ART-1 "})", {vendorLine}},
        {"the GTIN line needs the id, so nothing is written",
         R"({"nmID":12.5,"vendorCode":"ART-1 ","sizes":[{"skus":[")" + std::string(kG1) + R"("]}]})",
         {}},
        {"a size fails before any line", R"({"nmID":5,"vendorCode":"ART-1 ","sizes":[{"chrtID":1.5}]})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        HmStore::DirOverride = dir.path();
        EXPECT_THROW(CardPayload::Build(ParseJson(c.card), {}), FormatError);
        EXPECT_EQ(LogMessages(), c.lines);
    }
}

// The strict readers return nullopt for a missing member, a member of the wrong type, or a
// receiver that is not an object. Long throws FormatError on a fractional number rather than
// returning nullopt.
TEST_F(CardPayloadTest, StrictReaders) {
    const Json e = ParseJson(R"({"s":"x","n":5,"ns":"5","f":5.5})");
    EXPECT_EQ(CardPayload::Str(e, "s"), "x");
    EXPECT_EQ(CardPayload::Str(e, "n"), std::nullopt);  // unlike the lenient reader
    EXPECT_EQ(CardPayload::Long(e, "n"), 5);
    EXPECT_EQ(CardPayload::Long(e, "ns"), std::nullopt);
    EXPECT_EQ(CardPayload::Long(e, "missing"), std::nullopt);
    EXPECT_EQ(CardPayload::Long(Json(5), "n"), std::nullopt);
    EXPECT_THROW(CardPayload::Long(e, "f"), FormatError);
}

// SizesText reads the built body and gives one "techSize: [codes]" entry per size object, with
// codes joined by ", ". A missing techSize or missing skus shows as empty, entries that are not
// objects are skipped, and a body without sizes gives an empty list.
TEST_F(CardPayloadTest, SizesText) {
    const Json body = CardPayload::Build(
        ParseJson(R"({"sizes":[{"techSize":"M","skus":["2000000000022"]},{"skus":[]},{"techSize":"L"}]})"),
        {{"2000000000022", {kNew}}});
    EXPECT_EQ(CardPayload::SizesText(body),
              (std::vector<std::string>{std::string("M: [2000000000022, ") + kNew + "]", ": []", "L: []"}));
    EXPECT_EQ(CardPayload::SizesText(ParseJson(R"({"sizes":[1,{"skus":["a","b"]}]})")),
              std::vector<std::string>{": [a, b]"});
    EXPECT_TRUE(CardPayload::SizesText(Json::MakeObject()).empty());
}
