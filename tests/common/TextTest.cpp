#include <gtest/gtest.h>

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
