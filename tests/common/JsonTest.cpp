/*
 * Tests the program's JSON reader and writer. ParseJson builds a Json value that keeps each
 * number's source text and every member in source order, duplicates included, and WriteJson writes
 * that value back. The tests also cover strict rejection, a nesting limit shared by both
 * directions, the program's own escaping, shortest doubles and checked accessors.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/Error.h"
#include "common/Json.h"

using hm::Json;
using hm::ParseJson;
using hm::WriteJson;

TEST(Json, KeepsNumberTextAndMemberOrder) {
    // The duplicated "b" stays as two members, so the object has three, and the first keeps its
    // text "1.50" unchanged.
    const Json v = ParseJson(R"( {"b":1.50,"a":[1e3,-0,12345678901234567890],"b":2} )");
    ASSERT_TRUE(v.IsObject());
    ASSERT_EQ(v.AsObject().size(), 3u);
    EXPECT_EQ(v.AsObject()[0].key, "b");
    EXPECT_EQ(v.AsObject()[0].value.NumberText(), "1.50");
    // Find returns the later duplicate.
    EXPECT_EQ(v.Find("b")->NumberText(), "2");  // the later duplicate wins
    const auto& a = v.Find("a")->AsArray();
    EXPECT_EQ(a[0].NumberText(), "1e3");
    EXPECT_EQ(a[1].NumberText(), "-0");
    EXPECT_EQ(a[2].NumberText(), "12345678901234567890");
    EXPECT_FALSE(a[0].ToInt64());  // an exponent is not a whole-number text
    EXPECT_FALSE(a[2].ToInt64());  // does not fit in 64 bits
    EXPECT_EQ(WriteJson(v), R"({"b":1.50,"a":[1e3,-0,12345678901234567890],"b":2})");
}

TEST(Json, ValuesOutliveTheirText) {
    Json kept;
    {
        std::string text = R"({"name":"долгоживущий","list":["x","y"]})";
        kept = ParseJson(text);
        // Overwriting the source after parsing shows that the value holds its own copies, not
        // views into the text.
        text.assign(text.size(), '#');
    }
    EXPECT_EQ(kept.Find("name")->AsString(), "долгоживущий");
    EXPECT_EQ(kept.Find("list")->AsArray()[1].AsString(), "y");
}

TEST(Json, RejectsWhatTheStrictReaderMust) {
    const char* bad[] = {
        "",   "   ", "{\"a\":1,}", "[1,]",     "// c\n1",   "/* c */ 1", "{'a':1}", "[1] [2]",
        "01", "1.",  "nul",        "\"\xff\"", "{\"a\" 1}", "[\"\\x\"]", "NaN",
    };
    for (const char* text : bad)
        EXPECT_THROW(ParseJson(text), hm::JsonError) << text;
}

TEST(Json, DepthLimitIs64) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(ParseJson(nested(64)));
    // nested(64) is 64 brackets deep and is the deepest input accepted.
    EXPECT_THROW(ParseJson(nested(65)), hm::JsonError);

    Json deep = Json::MakeArray();
    for (int i = 1; i < 64; ++i)
        deep = Json(Json::Array{deep});
    EXPECT_NO_THROW(WriteJson(deep));
    deep = Json(Json::Array{deep});
    EXPECT_THROW(WriteJson(deep), hm::JsonError);
}

TEST(Json, EscapingIsTheProgramsOwn) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Первый", R"("\u041F\u0435\u0440\u0432\u044B\u0439")"},
        {"a\"b", R"("a\u0022b")"},
        {"a&b+c", R"("a\u0026b\u002Bc")"},
        {"<'`>", R"("\u003C\u0027\u0060\u003E")"},
        {"back\\slash", R"("back\\slash")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001F\u007F")"},
        {"😀", R"("\uD83D\uDE00")"},
        {"plain ASCII 123 /:;=?@[]^_{|}~", R"("plain ASCII 123 /:;=?@[]^_{|}~")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteJson(Json(c.in)), c.out) << c.in;
        EXPECT_EQ(ParseJson(c.out).AsString(), c.in);
    }
}

TEST(Json, DoublesWriteShortest) {
    EXPECT_EQ(WriteJson(Json(0.1)), "0.1");
    EXPECT_EQ(WriteJson(Json(42.0)), "42");
    EXPECT_EQ(WriteJson(Json(0.5)), "0.5");
    EXPECT_EQ(WriteJson(Json(std::int64_t{-7})), "-7");
    // Infinity and NaN cannot be built into a Json at all.
    EXPECT_THROW(Json(std::numeric_limits<double>::infinity()), hm::JsonError);
    EXPECT_THROW(Json(std::numeric_limits<double>::quiet_NaN()), hm::JsonError);
}

TEST(Json, WrongKindAccessThrows) {
    const Json v = ParseJson(R"({"n":5,"s":"x"})");
    EXPECT_THROW(v.Find("n")->AsString(), hm::JsonError);
    EXPECT_THROW(v.Find("s")->NumberText(), hm::JsonError);
    EXPECT_EQ(v.Find("missing"), nullptr);
    EXPECT_EQ(v.Find("s")->Find("x"), nullptr);
    EXPECT_EQ(v.Find("n")->ToInt32(), 5);
    // 2147483648 is one past the 32-bit maximum, so ToInt32 gives no value, while the 64-bit
    // minimum still fits ToInt64.
    EXPECT_FALSE(ParseJson("2147483648").ToInt32());
    EXPECT_EQ(ParseJson("-9223372036854775808").ToInt64(), INT64_MIN);
}
