/*
 * Checks the static helpers of HmExtract that turn scanned marking codes and JSON order data into
 * a normalized short code or an integer. Each test runs a table of named cases through one helper
 * and traces each case, so a failure names it. NormalizeKiz carries the code rules; the
 * KizFromSgtin and MetaDetailsSgtin tables expect their results normalized the same way, which is
 * why they compare against kShort.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Json.h"
#include "common/Text.h"
#include "storage/HmExtract.h"

using namespace hm;

namespace {

// A 14-digit GTIN; with "01" before it and "21" after it, it fills the first 18 characters that
// the long-code and tail rules look at.
const std::string kGtin = "04607001234562";
// The GS control character that separates groups in a raw scan; NormalizeKiz drops it like other
// control characters.
const std::string kGs = "\x1D";
// A 23-character code, short enough that only a tail or surrounding blanks are ever cut from it.
const std::string kShort = "01" + kGtin + "21" + "Ab3";

}  // namespace

TEST(HmExtract, NormalizeKiz) {
    const std::string serial13 = "ABCDEFGHIJKLM";
    // 37 characters: "01", the GTIN, "21", a 13-character serial and 6 more. A 31-character cut
    // therefore lands right after the serial.
    const std::string long37 = "01" + kGtin + "21" + serial13 + "XYZ123";
    // The rules this table pins down: blanks at both ends, including a no-break space, are trimmed
    // and control characters are removed. When the code is "01", 14 digits and "21", it is cut
    // before the first "91" + four UTF-16 units + "92" that follows a serial of at least one unit.
    // A code that starts with "01", has "21" at offset 16 and is longer than 31 UTF-16 units keeps
    // only its first 31.
    struct Case {
        const char* name;
        std::optional<std::string> raw;
        std::string expected;
    } cases[] = {
        {"absent", std::nullopt, ""},
        {"empty", "", ""},
        {"blanks only", "  \u00A0 ", ""},
        {"scan with separators and crypto tail",
         "01" + std::string(14, '0') + "21Ab3" + kGs + "91K7Q2" + kGs + "92zzzz",
         "01" + std::string(14, '0') + "21Ab3"},
        {"tail directly after a short serial", kShort + "91" + "EE07" + "92" + "abc", kShort},
        {"short code without tail comes back trimmed", "\t " + kShort + " \r\n", kShort},
        {"control characters inside vanish, blanks stay", "01" + kGtin + "\x1F" + "21A b",
         "01" + kGtin + "21A b"},
        {"37 characters without tail keep 31", long37, long37.substr(0, 31)},
        {"31 characters stay whole", long37.substr(0, 31), long37.substr(0, 31)},
        {"shortest serial wins", "01" + kGtin + "21" + "S" + "91abcd92" + "T" + "91wxyz92",
         "01" + kGtin + "21S"},
        {"a serial holding a tail shape is cut there", "01" + kGtin + "21S91abcd92", "01" + kGtin + "21S"},
        {"a tail needs four characters", "01" + kGtin + "21S91abc92", "01" + kGtin + "21S91abc92"},
        {"tail of a serial of at least one character", "01" + kGtin + "2191abcd92",
         "01" + kGtin + "2191abcd92"},
        {"non-digit in the GTIN: no pattern, but cut when long",
         "01" + std::string("0460700123456X") + "21" + serial13 + "91ab",
         "01" + std::string("0460700123456X") + "21" + serial13},
        {"non-digit in the GTIN and short: unchanged", "010460700123456X21" + serial13,
         "010460700123456X21" + serial13},
        {"long without 21 at position 16", "01" + kGtin + "22" + serial13 + "XYZ",
         "01" + kGtin + "22" + serial13 + "XYZ"},
        {"long not starting with 01", "02" + kGtin + "21" + serial13 + "XYZ",
         "02" + kGtin + "21" + serial13 + "XYZ"},
        {"lengths count UTF-16 units, not bytes", "01" + kGtin + "21" + "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖ",
         "01" + kGtin + "21" + "ЖЖЖЖЖЖЖЖЖЖЖЖЖ"},
        {"a tail of four UTF-16 units may hold fewer characters",
         "01" + kGtin + "21S91\U0001F600\U0001F60092zz", "01" + kGtin + "21S"},
        {"a tail of four characters but five units is no tail", "01" + kGtin + "21S91\U0001F600abc92",
         "01" + kGtin + "21S91\U0001F600abc92"},
        {"a character beyond the basic plane counts twice",
         "01" + kGtin + "21" + "\U0001F600abcdefghijk" + "!", "01" + kGtin + "21" + "\U0001F600abcdefghijk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HmExtract::NormalizeKiz(c.raw), c.expected);
    }
}

// NormMetka reads the whole trimmed text as a signed 64-bit integer and gives 0 for absent, blank,
// malformed or out-of-range text. No-break and ideographic spaces count as blanks, and a leading
// plus is accepted.
TEST(HmExtract, NormMetka) {
    struct Case {
        std::optional<std::string> text;
        std::int64_t expected;
    } cases[] = {
        {std::nullopt, 0},
        {"", 0},
        {"   ", 0},
        {" 123 ", 123},
        {"\u00A0123\u3000", 123},
        {"-5", -5},
        {"+7", 7},
        {"12a", 0},
        {"1.0", 0},
        {"1 000", 0},
        {"1e3", 0},
        {"99999999999999999999", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HmExtract::NormMetka(c.text), c.expected) << (c.text ? *c.text : "(absent)");
}

// A null pointer means no value. A string is normalized; an array yields its first non-empty
// string, normalized, so a blank one still wins and gives "". Nested arrays and all other kinds
// yield "".
TEST(HmExtract, KizFromSgtin) {
    const std::string rawJson = "\"" + kShort + "\\u001d91K7Q2\\u001d92zz\"";
    struct Case {
        const char* name;
        std::optional<std::string> json;  // absent: no value at all
        std::string expected;
    } cases[] = {
        {"absent", std::nullopt, ""},
        {"null", "null", ""},
        {"string", rawJson, kShort},
        {"blank string", "\"  \"", ""},
        {"array: blanks are the first non-empty string", "[\"\", 5, \"  \", " + rawJson + "]", ""},
        {"array: other kinds are passed over", "[5, null, {}, [\"x\"], " + rawJson + "]", kShort},
        {"empty array", "[]", ""},
        {"array without strings", "[1, true]", ""},
        {"object", "{\"value\": " + rawJson + "}", ""},
        {"number", "5", ""},
        {"true", "true", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.json) {
            EXPECT_EQ(HmExtract::KizFromSgtin(nullptr), c.expected);
            continue;
        }
        const Json v = ParseJson(*c.json);
        EXPECT_EQ(HmExtract::KizFromSgtin(&v), c.expected);
    }
}

// The first object in the metaDetails array whose key is exactly "sgtin" and which has a value
// member decides, and that value is read as KizFromSgtin reads it. A missing list, or one that is
// not an array, gives "".
TEST(HmExtract, MetaDetailsSgtin) {
    const std::string code = "\"" + kShort + "\"";
    struct Case {
        const char* name;
        std::string order;
        std::string expected;
    } cases[] = {
        {"plain", "{\"metaDetails\": [{\"key\": \"sgtin\", \"value\": " + code + "}]}", kShort},
        {"entry without value is passed over",
         "{\"metaDetails\": [{\"key\": \"sgtin\"}, {\"key\": \"sgtin\", \"value\": [" + code + "]}]}",
         kShort},
        {"capital key never counts",
         "{\"metaDetails\": [{\"key\": \"SGTIN\", \"value\": \"0199999999999999219\"}, {\"key\": \"sgtin\", "
         "\"value\": " +
             code + "}]}",
         kShort},
        {"other entries are passed over",
         "{\"metaDetails\": [1, \"sgtin\", {\"value\": \"x\"}, {\"key\": 5, \"value\": \"x\"}, {\"key\": "
         "\"imei\", "
         "\"value\": \"x\"}, {\"key\": \"sgtin\", \"value\": " +
             code + "}]}",
         kShort},
        {"the first counting entry decides, even when empty",
         "{\"metaDetails\": [{\"key\": \"sgtin\", \"value\": null}, {\"key\": \"sgtin\", \"value\": " + code +
             "}]}",
         ""},
        {"no list", "{\"metaDetails\": {\"key\": \"sgtin\", \"value\": " + code + "}}", ""},
        {"no metaDetails", "{\"meta\": []}", ""},
        {"not an object", "[{\"key\": \"sgtin\", \"value\": " + code + "}]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HmExtract::MetaDetailsSgtin(ParseJson(c.order)), c.expected);
    }
}
