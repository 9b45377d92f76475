#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Error.h"
#include "storage/HmJson.h"

using namespace hm;

namespace {

// A row with every field set away from its default, so a round trip shows that each one is written
// and read back.
FindCacheRow SampleRow() {
    FindCacheRow r;
    r.Barcode = "4607001234562";
    r.Name = "Футболка \"Лето\"";
    r.Size = "M";
    r.NmId = "123";
    r.Confirmations = 5;
    r.Valid = true;
    r.Details = "поставки: 5\nлента: 2";
    r.Check = true;
    r.CheckedByUser = true;
    r.GtinInCard = false;
    r.SelectedGtin = "04607001234562";
    r.Options =
        std::vector<FindCacheOption>{{"04607001234562", 5, "поставки"}, {"04607001234579", 3, "лента"}};
    return r;
}

}  // namespace

TEST(HmJson, CabinetListIsCompactEscapedAndInKeyOrder) {
    HmCabinet a;
    a.Name = "Первый";
    a.Token = "hmp1:AAA+";
    a.Inn = "111";
    a.Id = "900150983cd2";
    HmCabinet b;
    b.Name = "B&<'>`";
    b.LockedToken = "never written";
    EXPECT_EQ(
        HmJson::WriteListHmCabinet({a, b}),
        R"([{"name":"\u041F\u0435\u0440\u0432\u044B\u0439","token":"hmp1:AAA\u002B","inn":"111",)"
        R"("id":"900150983cd2"},{"name":"B\u0026\u003C\u0027\u003E\u0060","token":"","inn":"","id":""}])");
    EXPECT_EQ(HmJson::WriteListHmCabinet({}), "[]");
}

TEST(HmJson, FindCacheFileRoundTripsEveryField) {
    FindCacheFile file;
    file.SavedAt = "01.02.2026 10:30";
    file.Rows = std::vector<FindCacheRow>{SampleRow(), FindCacheRow{}};
    const std::string text = HmJson::WriteFindCacheFile(file);
    EXPECT_NE(text.find(R"("Details":"\u043F\u043E\u0441\u0442\u0430\u0432\u043A\u0438: 5\n)"),
              std::string::npos);
    // The empty row: every key written, in order, with its initial value.
    EXPECT_NE(text.find(R"({"Barcode":"","Name":"","Size":"","NmId":"","Confirmations":0,"Valid":false,)"
                        R"("Details":"","Check":false,"CheckedByUser":false,"GtinInCard":false,)"
                        R"("SelectedGtin":"","Options":[]})"),
              std::string::npos);

    // Reading gives an optional file whose Rows is itself optional; both must be present for this
    // text.
    const auto back = HmJson::ReadFindCacheFile(text);
    ASSERT_TRUE(back && back->Rows);
    ASSERT_EQ(back->Rows->size(), 2u);
    const FindCacheRow& r = (*back->Rows)[0];
    EXPECT_EQ(r.Name, SampleRow().Name);
    EXPECT_EQ(r.Details, SampleRow().Details);
    EXPECT_EQ(r.Confirmations, 5);
    EXPECT_TRUE(r.Valid && r.Check && r.CheckedByUser && !r.GtinInCard);
    ASSERT_TRUE(r.Options);
    ASSERT_EQ(r.Options->size(), 2u);
    EXPECT_EQ((*r.Options)[1].Gtin, "04607001234579");
    EXPECT_EQ((*r.Options)[1].Confirm, 3);
    EXPECT_EQ((*r.Options)[1].Sources, "лента");
    // Writing the read value again gives identical text, so nothing is lost or reordered on the
    // way.
    EXPECT_EQ(HmJson::WriteFindCacheFile(*back), text);
}

TEST(HmJson, NothingStaysDistinctFromEmpty) {
    FindCacheRow row;
    row.SelectedGtin.reset();
    row.Options.reset();
    FindCacheFile file;
    file.Rows = std::vector<FindCacheRow>{row};
    // A reset optional is written as null rather than being left out.
    const std::string text = HmJson::WriteFindCacheFile(file);
    EXPECT_NE(text.find(R"("SelectedGtin":null,"Options":null})"), std::string::npos);
    const auto back = HmJson::ReadFindCacheFile(text);
    ASSERT_TRUE(back && back->Rows && back->Rows->size() == 1);
    EXPECT_FALSE((*back->Rows)[0].SelectedGtin.has_value());
    EXPECT_FALSE((*back->Rows)[0].Options.has_value());

    // An empty string and an empty list read as present but empty, not as nothing.
    const auto empty = HmJson::ReadFindCacheFile(R"({"Rows":[{"SelectedGtin":"","Options":[]}]})");
    ASSERT_TRUE(empty && empty->Rows);
    EXPECT_EQ((*empty->Rows)[0].SelectedGtin, std::string());
    EXPECT_TRUE((*empty->Rows)[0].Options && (*empty->Rows)[0].Options->empty());

    // A file without a row list reads as nothing there; the text null as no file at all.
    const auto noRows = HmJson::ReadFindCacheFile(R"({"SavedAt":null,"Rows":null})");
    ASSERT_TRUE(noRows);
    EXPECT_FALSE(noRows->Rows);
    // SavedAt is not optional: null reads as an empty string, while a null Rows reads as no list.
    EXPECT_EQ(noRows->SavedAt, "");
    // Whitespace around the top-level null is allowed.
    EXPECT_FALSE(HmJson::ReadFindCacheFile(" null "));
}

TEST(HmJson, ExciseCacheFileKeysAndNumberKinds) {
    ExciseCacheFile file;
    file.SavedAt = "2026-01-01T00:00:00.0000000Z";
    file.DateFrom = "2024-01-02";
    file.DateTo = "2026-01-02";
    file.Rows = std::vector<ExciseCacheRow>{
        {"4607001234562", "0104607001234562215abc", -9223372036854775807 - 1, ""}};
    // NmId is a 64-bit integer written exactly, its minimum included. The minimum is built as
    // -9223372036854775807 - 1 because the literal 9223372036854775808 does not fit a long long.
    EXPECT_EQ(HmJson::WriteExciseCacheFile(file),
              R"({"SavedAt":"2026-01-01T00:00:00.0000000Z","DateFrom":"2024-01-02","DateTo":"2026-01-02",)"
              R"("Rows":[{"Barcode":"4607001234562","ExciseShort":"0104607001234562215abc",)"
              R"("NmId":-9223372036854775808,"Srid":""}]})");

    // Missing keys leave their fields at their defaults; only a present value of the wrong kind
    // fails.
    const auto ok = HmJson::ReadExciseCacheFile(R"({"Rows":[{"NmId":123}]})");
    ASSERT_TRUE(ok && ok->Rows);
    EXPECT_EQ((*ok->Rows)[0].NmId, 123);
}

// Each text must fail to read as a whole: no partial value comes back.
TEST(HmJson, StrictReadingRefusesWrongKinds) {
    // Blank input is an error here, not "no file" as the text null is.
    const std::vector<std::string> excise = {
        "",
        "   ",
        R"({"Rows":[{"NmId":"123"}]})",                // a number in quotes
        R"({"Rows":[{"NmId":1.0}]})",                  // a fraction for an integer
        R"({"Rows":[{"NmId":1e3}]})",                  // an exponent
        R"({"Rows":[{"NmId":9223372036854775808}]})",  // beyond 64 bits
        R"({"Rows":[{"NmId":null}]})",                 // null for a number
        R"({"Rows":[{"Barcode":5}]})",                 // a number for a text
        R"({"Rows":[null]})",                          // a row that is not an object
        R"({"Rows":{}})",                              // an object for a list
        R"({"SavedAt":true})",
        R"([])",  // a list where a record is expected
        R"("text")",
        R"({"SavedAt":"x",})",  // trailing comma
        "{/* c */}",            // comment
        R"({"Rows":[{"NmId":1},]})",
        R"({"Rows":[]} {})",  // two values
    };
    for (const std::string& text : excise)
        EXPECT_THROW(HmJson::ReadExciseCacheFile(text), JsonError) << text;

    // Confirmations and Confirm are 32-bit, so one past either end fails. Boolean fields accept
    // only true and false.
    const std::vector<std::string> find = {
        R"({"Rows":[{"Confirmations":2147483648}]})",  // beyond 32 bits
        R"({"Rows":[{"Valid":null}]})",
        R"({"Rows":[{"Valid":1}]})",
        R"({"Rows":[{"Check":"true"}]})",
        R"({"Rows":[{"Options":[{"Confirm":-2147483649}]}]})",
        R"({"Rows":[{"Options":[{"Gtin":["x"]}]}]})",
    };
    for (const std::string& text : find)
        EXPECT_THROW(HmJson::ReadFindCacheFile(text), JsonError) << text;
}

TEST(HmJson, ReadingSkipsUnknownKeysAndTakesTheLaterDuplicate) {
    const auto info = HmJson::ReadHmReleaseInfo(
        R"({"Version":"9.9.9","url":"https://a.example/x.exe","extra":{"deep":[1,{"x":null}]},)"
        R"("md5":"first","md5":"second","notes":null})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "");  // keys match case-sensitively
    EXPECT_EQ(info->url, "https://a.example/x.exe");
    EXPECT_EQ(info->md5, "second");
    EXPECT_EQ(info->notes, "");
    // The text null reads as no release info at all rather than an empty one.
    EXPECT_FALSE(HmJson::ReadHmReleaseInfo("null"));
    EXPECT_THROW(HmJson::ReadHmReleaseInfo(R"({"version":1})"), JsonError);

    // A duplicate whose first value has the wrong kind still fails: members are read in order.
    EXPECT_THROW(HmJson::ReadHmReleaseInfo(R"({"version":1,"version":"1.0.0"})"), JsonError);

    // One object holding 64 nested arrays is 65 levels deep. The reader refuses it even under a
    // key it would otherwise skip.
    std::string deep = R"({"notes":"n","x":)" + std::string(64, '[') + std::string(64, ']') + "}";
    EXPECT_THROW(HmJson::ReadHmReleaseInfo(deep), JsonError);
}

TEST(HmJson, RequestBodies) {
    OrdersBody body;
    // An empty Orders list still writes its key, with an empty array.
    EXPECT_EQ(HmJson::WriteOrdersBody(body), R"({"orders":[]})");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The expected text shows
    // that it is written as an integer.
    body.Orders = {1, -2, 9007199254740993};
    EXPECT_EQ(HmJson::WriteOrdersBody(body), R"({"orders":[1,-2,9007199254740993]})");

    // Members are written in the order they were added, not sorted.
    Json map = Json::MakeObject();
    Json settings = Json::MakeObject();
    Json cursor = Json::MakeObject();
    cursor.Add("limit", 100);
    settings.Add("cursor", std::move(cursor));
    map.Add("settings", std::move(settings));
    // A default-constructed Json is null and is written as null inside the array.
    map.Add("texts", Json(Json::Array{"a+b", Json(), "строка\n"}));
    map.Add("ratio", 0.1);
    map.Add("flag", false);
    EXPECT_EQ(
        HmJson::WriteDictionaryStringObject(map),
        R"({"settings":{"cursor":{"limit":100}},"texts":["a\u002Bb",null,"\u0441\u0442\u0440\u043E\u043A\u0430\n"],)"
        R"("ratio":0.1,"flag":false})");
    EXPECT_EQ(HmJson::WriteListObject(Json(Json::Array{map, 1})).substr(0, 2), "[{");
    // Null is accepted where a dictionary is expected and is written as null. An array there, or
    // an object where a list is expected, throws.
    EXPECT_EQ(HmJson::WriteDictionaryStringObject(Json()), "null");
    EXPECT_THROW(HmJson::WriteDictionaryStringObject(Json(Json::Array{})), JsonError);
    EXPECT_THROW(HmJson::WriteListObject(map), JsonError);

    // An empty array wrapped 64 times is 65 levels deep, past what the writer accepts.
    Json deep = Json::MakeArray();
    for (int i = 0; i < 64; ++i)
        deep = Json(Json::Array{deep});
    EXPECT_THROW(HmJson::WriteListObject(deep), JsonError);
}
