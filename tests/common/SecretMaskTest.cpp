// The one rule that keeps tokens out of what the program shows, logs, traces and queues.
#include <gtest/gtest.h>

#include <string>

#include "common/SecretMask.h"

namespace hm {
namespace {

class SecretMaskTest : public ::testing::Test {
protected:
    void SetUp() override { SecretMask::ForgetAllForTests(); }
    void TearDown() override { SecretMask::ForgetAllForTests(); }
};

// A stored token need not look like a web token: its long runs are masked wherever they stand.
TEST_F(SecretMaskTest, RunsOfARememberedTokenAreMasked) {
    const std::string token = "Qm9va2tlZXBlci1zZWNyZXQtdmFsdWUtMDEy+/AbCdEf";  // 44 characters
    SecretMask::Remember("  " + token + "\n");  // as pasted: the trimmed token is what goes out
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"whole", "ответ: " + token + " неверен", "ответ: <token> неверен"},
        {"a run of 16 in the middle", "…" + token.substr(10, 16) + "…", "…<token>…"},
        {"a run of 15 is kept", "[" + token.substr(10, 15) + "]", "[" + token.substr(10, 15) + "]"},
        {"cut at the end of a text", "HTTP 400: {\"t\":\"" + token.substr(0, 20),
         "HTTP 400: {\"t\":\"<token>"},
        {"JSON-escaped", R"({"t":"Qm9va2tlZXBlci1zZWNyZXQtdmFsdWUtMDEy\u002B\/AbCdEf"})",
         R"({"t":"<token>"})"},
        {"escapes of either case", R"(Qm9va2tlZXBlci1zZWNyZXQtdmFsdWUtMDEy\u002b\u002FAbCdEf)", "<token>"},
        {"twice, with Cyrillic around", "т" + token + "ю" + token + "я", "т<token>ю<token>я"},
        {"nothing of it", R"(C:\Users\new\tokens.txt \u0041)", R"(C:\Users\new\tokens.txt \u0041)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecretMask::Mask(c.in), c.out) << c.what;
        EXPECT_EQ(SecretMask::Mask(SecretMask::Mask(c.in)), c.out) << c.what << ": masked twice";
    }
}

TEST_F(SecretMaskTest, TokensTooShortForARunAreNotRemembered) {
    SecretMask::Remember("short-token-15c");
    EXPECT_EQ(SecretMask::Mask("x short-token-15c y"), "x short-token-15c y");
}

// A web token and each of its parts begin with "eyJ" ("{" and a quote in base64url): a fragment of one
// is masked whole or cut, found or not among the stored tokens.
TEST_F(SecretMaskTest, WebTokenFragmentsAreMaskedWholeOrCut) {
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"in an echoed header", "Authorization: Bearer eyJhbGciOiJFUzI1NiJ9.eyJzaWQiOiIx.c2lnbmF0dXJl",
         "Authorization: Bearer <token>"},
        {"without its dots", "token eyJhbGciOiJFUzI1NiJ9eyJzaWQiOiIx is not valid",
         "token <token> is not valid"},
        {"cut short", "HTTP 400: {\"token\":\"eyJhbGciOiJFUz", "HTTP 400: {\"token\":\"<token>"},
        {"the end of a sentence stays", "ключ eyJhbGciOiJFUzI1NiJ9.", "ключ <token>."},
        {"glued to an underscore", "id_eyJhbGciOi", "id_<token>"},
        {"behind an escaped quote", R"({\u0022t\u0022:\u0022\u0065yJhbGciOiJFUzI1NiJ9\u0022})",
         R"({\u0022t\u0022:\u0022<token>\u0022})"},
        {"glued to the text before it", "yyyyyeyJhbGciOiJFUz", "yyyyy<token>"},
        {"inside a word it is something else", "heyJude, okeyJ, keyJournal", "heyJude, okeyJ, keyJournal"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecretMask::Mask(c.in), c.out) << c.what;
}

// Shown and logged texts mask only what is surely a secret: the seller's vendor codes and titles, with
// their dots, "eyJ" inside a word and long Cyrillic runs, stay as written. The three-part rule is
// telemetry's alone.
TEST_F(SecretMaskTest, TheSellersOwnWordsAreKept) {
    SecretMask::Remember("eyJhbGciOiJFUzI1NiJ9.eyJzaWQiOiIx.c2lnbmF0dXJl");
    const char* const kept[] = {
        "отправляю: TurkeyJerkyOriginal | nmID 100000", "Комплект.Постельного.Белья-Евро",
        "Smartphone.Accessories.Chargers-USB-C",        "Набор 4601234567890.4601234567891.4601234567892",
        "a aaaaaaaaaa.bbbbbbbbbb.cccccccccc b",         "eyJerky, TurkeyJ, eyJ",
    };
    for (const char* text : kept)
        EXPECT_EQ(SecretMask::Mask(text), text);
    EXPECT_EQ(SecretMask::MaskThreePartTokens("a aaaaaaaaaa.bbbbbbbbbb.cccccccccc b"), "a <token> b");
}

// Only a value shaped like a token is remembered from the token box: a cabinet's name or a sentence
// pasted there (the check sends it all the same) must not hide those words in later texts.
TEST_F(SecretMaskTest, OnlyTokenShapedValuesAreRemembered) {
    const struct {
        const char* pasted;
        const char* text;
        const char* shown;
    } cases[] = {
        {"Рондиса Трейд", "Кабинет «Рондиса Трейд» выбран.", "Кабинет «Рондиса Трейд» выбран."},
        {"РондисаТрейдинг", "Кабинет «РондисаТрейдинг» выбран.", "Кабинет «РондисаТрейдинг» выбран."},
        {"my token is abcdefghijklmnop", "abcdefghijklmnop", "abcdefghijklmnop"},
        {"  dG9rZW4tb2YtYS1zZWxsZXI=  ", "ответ: dG9rZW4tb2YtYS1zZWxsZXI=", "ответ: <token>"},
        {"abc.DEF-ghi_JKL+mno/PQR", "x abc.DEF-ghi_JKL+mno/PQR y", "x <token> y"},
    };
    for (const auto& c : cases) {
        SecretMask::Remember(c.pasted);
        EXPECT_EQ(SecretMask::Mask(c.text), c.shown) << c.pasted;
    }
}

}  // namespace
}  // namespace hm
