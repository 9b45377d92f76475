#include <gtest/gtest.h>

#include <string>

#include "common/Text.h"

using namespace hm;

TEST(Text, TrimUsesTheUnicodeList) {
    EXPECT_EQ(Trim(" \t\r\n\v\f abc \u00A0"), "abc");
    EXPECT_EQ(Trim("\u3000\u2028x y\u205F\u202F\u1680\u0085\u200A"), "x y");
    EXPECT_EQ(Trim("\u200Bzero-width stays\u200B"), "\u200Bzero-width stays\u200B");  // not white space
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_TRUE(HasEdgeSpace("ART "));
    EXPECT_TRUE(HasEdgeSpace("\u00A0ART"));
    EXPECT_FALSE(HasEdgeSpace("AR T"));
    EXPECT_FALSE(HasEdgeSpace(""));
}

// The edges are read from both ends; a broken byte sequence is no white space, and a white-space
// character right after one is still trimmed.
TEST(Text, TrimAtBrokenAndMultiByteEdges) {
    struct Case {
        std::string text, trimmed;
    };
    const Case cases[] = {
        {"\u00A0", ""},
        {"\u3000\u3000", ""},
        {"a\u00A0", "a"},
        {"\u00A0a\u2029\u00A0 ", "a"},
        {"\xC2 ", "\xC2"},                     // a lead byte whose character never comes
        {"x\xA0", "x\xA0"},                    // a lone continuation byte, not U+00A0
        {"x\xE3\x80", "x\xE3\x80"},            // U+3000 cut short
        {"x\xE3\x80\x80", "x"},                // U+3000 whole
        {"\xFF\xE3\x80\x80", "\xFF"},          // after an invalid byte
        {"\xE3\x80\xE3\x80\x80", "\xE3\x80"},  // after a cut-short one
        {"\xE3\x80\x80\xE3", "\xE3"},          // the lead ends the text
        {"\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
        {"\xC0\xA0", "\xC0\xA0"},  // an overlong blank is no blank
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trim(c.text), c.trimmed) << c.text;
}

// Each maximal ill-formed subsequence becomes one U+FFFD (the longest start of a well-formed sequence
// counts as one; a byte that can start none counts alone), as .NET's and ICU's decoders do.
TEST(Text, ToValidUtf8ReplacesEachMaximalIllFormedSubsequence) {
    const std::string r = "\uFFFD";
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {"", ""},
        {"plain \u041F\u0440\u0438 \xF0\x9F\x98\x80", "plain \u041F\u0440\u0438 \xF0\x9F\x98\x80"},
        // A byte-order mark is a character here; only DecodeText drops it.
        {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        // "Привет" saved as Windows-1251: six lead bytes, none followed by a continuation byte.
        {"\"\xCF\xF0\xE8\xE2\xE5\xF2\"", "\"" + r + r + r + r + r + r + "\""},
        // Unicode's own example: F1 80 80 and E1 80 are cut-short sequences, C2 too; 80 and 80 BF stray.
        {std::string("a\xF1\x80\x80\xE1\x80\xC2") + "b\x80" + "c\x80\xBF" + "d",
         "a" + r + r + r + "b" + r + "c" + r + r + "d"},
        {"\xC0\xAF", r + r},                  // overlong: C0 starts nothing
        {"\xE0\x80\xAF", r + r + r},          // overlong: E0 needs A0..BF next
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
        {"\xF5\xFF\xFE", r + r + r},
        {"x\xE2\x82", "x" + r},  // cut short by the end
        {"\xE2\x82\xAC\xE2\x82", "\u20AC" + r},
        {"\xF0\x9F\x98", r},
        {"\xF0\x9F\x98\x80\x80", "\xF0\x9F\x98\x80" + r},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToValidUtf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

// Ordinal order is the order of UTF-16 code units: a character beyond the basic plane (a surrogate pair,
// D800 and up) sorts before U+E000..U+FFFF although its UTF-8 bytes are greater.
TEST(Text, CompareOrdinalFollowsUtf16Units) {
    struct Case {
        std::string a, b;
        int sign;
    };
    const Case cases[] = {
        {"", "", 0},
        {"", "a", -1},
        {"46", "460", -1},
        {"4601", "46001", 1},
        {"Z", "a", -1},
        {"я", "ё", -1},
        {"\xF0\x9F\x98\x80", "\xEF\xBC\x91", -1},  // U+1F600 before U+FF11
        {"\xF0\x9F\x98\x80", "\xEE\x80\x80", -1},  // and before U+E000
        {"\xED\x9F\xBF", "\xF0\x9F\x98\x80", -1},  // U+D7FF before a surrogate pair
        {"x\xF0\x9F\x98\x80", "x\xEF\xBC\x91z", -1},
    };
    for (const Case& c : cases) {
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(CompareOrdinal(c.a, c.b)), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(sign(CompareOrdinal(c.b, c.a)), -c.sign) << c.b << " / " << c.a;
    }
}

TEST(Text, Utf16LengthsAndPrefixes) {
    EXPECT_EQ(Utf16Length("abc"), 3u);
    EXPECT_EQ(Utf16Length("Привет"), 6u);
    EXPECT_EQ(Utf16Length("a😀b"), 4u);
    EXPECT_EQ(Utf16Prefix("Привет", 3), "При");
    EXPECT_EQ(Utf16Prefix("a😀b", 2), "a");  // a pair is never split
    EXPECT_EQ(Utf16Prefix("a😀b", 3), "a😀");
    EXPECT_EQ(Utf16Prefix("abc", 10), "abc");
}

TEST(Text, DigitsAndIntegers) {
    EXPECT_TRUE(IsAsciiDigits("0123456789"));
    EXPECT_FALSE(IsAsciiDigits(""));
    EXPECT_FALSE(IsAsciiDigits("12\u0663"));  // Arabic-Indic three is no ASCII digit
    EXPECT_EQ(ParseInt64("+5"), 5);
    EXPECT_EQ(ParseInt64("-5"), -5);
    EXPECT_EQ(ParseInt64("9223372036854775807"), INT64_MAX);
    for (const char* bad : {"", "+", "-", "+-1", "1.0", "1e3", "12a", " 1", "99999999999999999999"})
        EXPECT_FALSE(ParseInt64(bad)) << bad;
}

TEST(Text, CaseInsensitiveComparison) {
    EXPECT_TRUE(EqualsIgnoreCase("SKU", "sku"));
    EXPECT_TRUE(EqualsIgnoreCase("Артикул", "аРТИКУЛ"));
    EXPECT_FALSE(EqualsIgnoreCase("sku", "skus"));
    EXPECT_EQ(ToUpperInvariant("kiz"), "KIZ");
}
