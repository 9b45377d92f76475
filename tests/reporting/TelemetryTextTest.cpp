// The pure text rules of telemetry: token masking, the seller id inside a token, the entry's JSON form.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/Error.h"
#include "common/Text.h"
#include "platform/TokenForm.h"
#include "reporting/HmTelemetry.h"
#include "reporting/HmTelemetryJson.h"

namespace hm {
namespace {

using TokenForm::Base64UrlEncode;

struct MaskCase {
    const char* name;
    std::string in;
    std::string out;
};

class MaskSecretsTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskSecretsTest, MasksTokenShapedRunsOnly) {
    EXPECT_EQ(HmTelemetry::MaskSecrets(GetParam().in), GetParam().out);
}

// U+1D400, a letter outside the basic plane: two UTF-16 units.
const std::string kWide = "\xF0\x9D\x90\x80";

std::string Times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskSecretsTest,
    ::testing::Values(
        MaskCase{"BlanksAroundKept", "ключ eyJhbGciOi.eyJzaWQiOiIx.c2lnbmF0dXJl конец", "ключ <token> конец"},
        MaskCase{"MiddlePartOfSeven", "aaaaaaaaaa.bbbbbbb.cccccccccccc", "aaaaaaaaaa.bbbbbbb.cccccccccccc"},
        MaskCase{"ThreeEightsAreOnly26", "aaaaaaaa.bbbbbbbb.cccccccc", "aaaaaaaa.bbbbbbbb.cccccccc"},
        MaskCase{"ExactlyThirty", "aaaaaaaaaa.bbbbbbbbbb.cccccccccc", "<token>"},
        MaskCase{"LastPartTooShort", "aaaaaaaaaaaaaaaa.bbbbbbbbbbbbbbbb.ccccccc",
                 "aaaaaaaaaaaaaaaa.bbbbbbbbbbbbbbbb.ccccccc"},
        MaskCase{"FourPartsKeepTheFirst", "aaaaaaaa.bbbbbbbbbb.cccccccccc.dddddddddd", "aaaaaaaa.<token>"},
        MaskCase{"ShortLeadPartSkipped", "ab.cdefghijk.lmnopqrst.uvwxyzabcd", "ab.<token>"},
        MaskCase{"TwoPartsOnly", "aaaaaaaaaaaaaaaaaaaa.bbbbbbbbbbbbbbbbbbbb",
                 "aaaaaaaaaaaaaaaaaaaa.bbbbbbbbbbbbbbbbbbbb"},
        MaskCase{"CyrillicLettersCount", "(токенчасть.второйкусок.третийкусок)", "(<token>)"},
        MaskCase{"DashAndUnderscoreCount", "x=-_-_-_-_.________._-_-_-_-_-_-;", "x=<token>;"},
        MaskCase{"TrailingDotSpoilsTheRun", "aaaaaaaaaa.bbbbbbbbbb.cccccccccc.",
                 "aaaaaaaaaa.bbbbbbbbbb.cccccccccc."},
        MaskCase{"TwoTokens", "a aaaaaaaaaa.bbbbbbbbbb.cccccccccc b dddddddddd.eeeeeeeeee.ffffffffff",
                 "a <token> b <token>"},
        // Four wide letters are eight UTF-16 units: long enough as a segment.
        MaskCase{"WideLettersCountTwice", Times(kWide, 4) + "." + Times(kWide, 4) + "." + Times(kWide, 6),
                 "<token>"},
        MaskCase{"NoTokenCharacters", "!!! ... ???", "!!! ... ???"}, MaskCase{"Empty", "", ""}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The url-safe alphabet both ways, with the padding dropped and put back; a length no encoding gives
// reads as nothing.
TEST(SidFromTokenTest, Base64UrlKnownAnswers) {
    const struct {
        std::string bytes, text;
    } cases[] = {{"", ""}, {"\xfb", "-w"}, {"\xfb\xff", "-_8"}, {"\xfb\xff\xbf", "-_-_"}, {"hm", "aG0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64UrlEncode(c.bytes), c.text) << c.text;
        EXPECT_EQ(TokenForm::Base64UrlDecode(c.text), c.bytes) << c.text;
    }
    EXPECT_EQ(TokenForm::Base64UrlDecode("aG0xA"), std::nullopt);
}

TEST(SidFromTokenTest, ReadsTheSidClaimOrGivesEmpty) {
    const std::string header = Base64UrlEncode(R"({"alg":"HS256"})");
    const std::string payload = Base64UrlEncode(R"({"sid":"abc-123","x":1})");
    // A sid whose Base64 has both "+" and "/": the url-safe alphabet must be mapped back.
    const std::string odd = Base64UrlEncode(R"({"sid":"~~~?~?~~>"})");
    ASSERT_NE(odd.find_first_of("-_"), std::string::npos);
    std::string modOne = payload.substr(0, payload.size() - payload.size() % 4) + "A";
    ASSERT_EQ(modOne.size() % 4, 1u);

    const struct {
        std::string token;
        std::string sid;
    } cases[] = {
        {header + "." + payload + ".sig", "abc-123"},
        {"  " + header + "." + payload + ".sig\n", "abc-123"},
        {header + "." + payload, "abc-123"},
        {"." + odd + ".", "~~~?~?~~>"},
        {"просто-строка-без-точек", ""},
        {"", ""},
        {header + "." + modOne + ".sig", ""},
        {header + ".!!!!.sig", ""},
        {header + "." + Base64UrlEncode("not json") + ".sig", ""},
        {header + "." + Base64UrlEncode(R"(["sid"])") + ".sig", ""},
        {header + "." + Base64UrlEncode(R"({"sid":5})") + ".sig", ""},
        {header + "." + Base64UrlEncode(R"({"sid":null})") + ".sig", ""},
        {header + "." + Base64UrlEncode(R"({"other":"x"})") + ".sig", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HmTelemetry::SidFromToken(c.token), c.sid) << c.token;
}

TEST(TelemetryJsonTest, EntryFormIsCompactOrderedAndEscaped) {
    HmTelemetryEntry e;
    e.ts = 1767225600.123;
    e.level = "error";
    e.ver = "1.0.15";
    e.os = "Linux";
    e.stage = "Найти";
    e.kind = "exception";
    e.text = "<token> & \"q\"";
    const std::string json = HmTelemetryJson::WriteHmTelemetryEntry(e);
    EXPECT_EQ(
        json,
        R"({"ts":1767225600.123,"level":"error","ver":"1.0.15","os":"Linux",)"
        R"("stage":"\u041D\u0430\u0439\u0442\u0438","kind":"exception","text":"\u003Ctoken\u003E \u0026 \u0022q\u0022"})");
    EXPECT_EQ(HmTelemetryJson::ReadHmTelemetryEntry(json), e);
    EXPECT_EQ(HmTelemetryJson::ReadListHmTelemetryEntry("[" + json + "," + json + "]")->size(), 2u);
    EXPECT_EQ(HmTelemetry::JsonStr("a\"б"), R"("a\u0022\u0431")");
}

TEST(TelemetryJsonTest, ReadingFollowsTheRecordRules) {
    const auto partial =
        HmTelemetryJson::ReadHmTelemetryEntry(R"({"text":"t","extra":[1,2],"Level":"x","ver":null})");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->text, "t");
    EXPECT_EQ(partial->level, "info");  // "Level" is another key
    EXPECT_EQ(partial->ver, "");
    EXPECT_EQ(partial->ts, 0);
    EXPECT_EQ(HmTelemetryJson::ReadHmTelemetryEntry(R"({"text":"a","text":"b"})")->text, "b");
    EXPECT_FALSE(HmTelemetryJson::ReadHmTelemetryEntry("null"));
    for (const char* bad : {R"({"ts":"1"})", R"({"level":5})", R"([])", R"({"text":"a")", R"({"ts":null})"})
        EXPECT_THROW(HmTelemetryJson::ReadHmTelemetryEntry(bad), JsonError) << bad;
}

}  // namespace
}  // namespace hm
