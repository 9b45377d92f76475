// "--chartest" and "--grouptest": the card-update body and the group-refusal analysis on cards of our
// own making, without the network. Every body built writes its usual notes to the operation log.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "common/FileIo.h"
#include "common/Json.h"
#include "common/JsonRead.h"
#include "common/Text.h"
#include "marketplace/CardRefusal.h"
#include "marketplace/WbApi.h"
#include "matching/CardPayload.h"
#include "matching/GroupGuard.h"
#include "selftest/Console.h"
#include "selftest/SelfTest.h"

namespace hm::SelfTest {

namespace {

using Console::Bool;
using Console::Verdict;

// Names the kind of a value for the before/after comparison; a Boolean is named by its value, so a
// flag that turns from true to false also counts as a changed kind. The final return is reached
// only for a kind outside the listed ones.
const char* KindName(const Json& v) {
    switch (v.kind()) {
        case Json::Kind::Object:
            return "Object";
        case Json::Kind::Array:
            return "Array";
        case Json::Kind::String:
            return "String";
        case Json::Kind::Number:
            return "Number";
        case Json::Kind::Bool:
            return v.AsBool() ? "True" : "False";
        case Json::Kind::Null:
            return "Null";
    }
    return "Undefined";
}

// True only for a present Boolean true: a missing property, null or the string "true" all read as
// false.
bool IsTrue(const Json* v) {
    return v && v->IsBool() && v->AsBool();
}

// Every code of every size of a body (or a card), null read as empty.
std::vector<std::string> Codes(const Json& body) {
    std::vector<std::string> codes;
    const Json* sizes = body.Find("sizes");
    // A body or card without a "sizes" array yields no codes. A size without a "skus" array is
    // skipped, and a non-string code is kept as an empty string.
    if (!sizes || !sizes->IsArray()) return codes;
    for (const Json& size : sizes->AsArray()) {
        const Json* skus = size.Find("skus");
        if (!skus || !skus->IsArray()) continue;
        for (const Json& code : skus->AsArray())
            codes.push_back(code.IsString() ? code.AsString() : std::string());
    }
    return codes;
}

// Exact comparison over the whole list, with no trimming, so "X " does not match "X".
bool Has(const std::vector<std::string>& codes, std::string_view code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// ---------------------------------------------------------------- card body check

constexpr const char* kSampleGtin = "02900000000995";

// The built-in card: a vendor code ending with a blank, kizMarked true, characteristics whose
// values are numbers and an array, and one size with one barcode.
constexpr const char* kSampleCard = R"({
  "nmID": 900000001,
  "vendorCode": "HM-SAMPLE-01 ",
  "brand": "Б",
  "title": "Т",
  "description": "О",
  "kizMarked": true,
  "dimensions": {"length": 30, "width": 20, "height": 5, "weightBrutto": 0.35},
  "characteristics": [
    {"id": 90001, "name": "Длина изделия", "value": 42},
    {"id": 90002, "name": "Количество предметов", "value": 1},
    {"id": 90003, "name": "Цвет", "value": ["серый"]}
  ],
  "sizes": [
    {"chrtID": 800000001, "techSize": "42", "wbSize": "", "skus": ["2000000000015"]}
  ]
})";

}  // namespace

// A missing, blank or non-regular-file path falls back to the built-in sample. The error_code
// keeps is_regular_file from throwing on an unreadable path.
int RunCharTest(const std::optional<std::string>& path) {
    std::error_code ec;
    Json card;
    const std::filesystem::path file = path ? FileIo::PathFromUtf8(*path) : std::filesystem::path();
    if (path && !TrimView(*path).empty() && std::filesystem::is_regular_file(file, ec)) {
        Console::Line("Карточка из файла: " + *path);
        // A leading UTF-8 byte-order mark is stripped so it never reaches the parser.
        card = ParseJson(FileIo::SkipUtf8Bom(FileIo::ReadWholeFile(file)));
    } else {
        Console::Line("Карточка: встроенный образец");
        card = ParseJson(kSampleCard);
    }

    // The map holds each trimmed, non-empty barcode that fails WbApi::GtinCheckDigitOk, pointed at
    // kSampleGtin. Codes that pass the check stay out. A repeated barcode overwrites its one
    // entry, so map.size() counts distinct barcodes.
    CardPayload::GtinMap map;
    if (const Json* sizes = card.Find("sizes"); sizes && sizes->IsArray()) {
        for (const Json& size : sizes->AsArray()) {
            const Json* skus = size.Find("skus");
            if (!skus || !skus->IsArray()) continue;
            for (const Json& code : skus->AsArray()) {
                const std::string text = code.IsString() ? Trim(code.AsString()) : std::string();
                if (!text.empty() && !WbApi::GtinCheckDigitOk(text)) map[text] = {kSampleGtin};
            }
        }
    }

    // The body is written to text and parsed back, so the kinds checked are the ones the
    // serialized body carries. The byte count printed is the length of that text.
    const std::string text = WriteJson(CardPayload::Build(card, map));
    Console::Line("тело, байт: " + std::to_string(text.size()));
    const Json body = ParseJson(text);

    // Maps each of the card's characteristic ids to the kind of its value. Entries without an id
    // or value, or whose id ToInt64 cannot convert, are skipped; a duplicate id keeps its last
    // value.
    std::map<std::int64_t, const char*> kinds;
    if (const Json* list = card.Find("characteristics"); list && list->IsArray()) {
        for (const Json& ch : list->AsArray()) {
            const Json* id = ch.Find("id");
            const Json* value = ch.Find("value");
            if (!id || !value) continue;
            if (const auto key = id->ToInt64()) kinds[*key] = KindName(*value);
        }
    }
    int typeFailures = 0;
    int compared = 0;
    // Only body characteristics whose id also appears on the card are compared; any others are
    // passed over silently.
    if (const Json* list = body.Find("characteristics"); list && list->IsArray()) {
        for (const Json& ch : list->AsArray()) {
            const Json* id = ch.Find("id");
            const Json* value = ch.Find("value");
            const auto key = id ? id->ToInt64() : std::nullopt;
            if (!key || !value || !kinds.count(*key)) continue;
            const std::string before = kinds[*key];
            const std::string after = KindName(*value);
            const bool ok = before == after;
            ++compared;
            if (!ok) ++typeFailures;
            std::string line = "   id=" + std::to_string(*key) + ": было " + before + " → стало " + after +
                               " " + Verdict(ok);
            // For an originally numeric value the body's value is shown, so 42 written back as
            // "42" prints ("42") beside a String verdict.
            if (before == "Number") line += "  (" + WriteJson(*value) + ")";
            Console::Line(line);
        }
    }
    // Zero compared counts as a failure, so a body that dropped every characteristic cannot pass
    // vacuously.
    if (compared == 0) {
        Console::Line("   ни одной характеристики не сверено");
        ++typeFailures;
    }
    Console::Line(std::string("ПРОВЕРКА ТИПОВ: ") + Verdict(typeFailures == 0) + " (сверено " +
                  std::to_string(compared) + ")");

    // lost counts mapped barcodes missing from the body; inserted counts every occurrence of
    // kSampleGtin across all sizes. The check needs at least one insertion, so when the map is
    // empty it passes only if the card already carries kSampleGtin.
    const std::vector<std::string> codes = Codes(body);
    const auto lost =
        std::count_if(map.begin(), map.end(), [&](const auto& entry) { return !Has(codes, entry.first); });
    const auto inserted = std::count(codes.begin(), codes.end(), kSampleGtin);
    const bool barcodesOk = lost == 0 && inserted > 0;
    Console::Line("ПРОВЕРКА БАРКОДОВ: баркодов " + std::to_string(map.size()) + ", потеряно " +
                  std::to_string(lost) + ", вставок GTIN " + std::to_string(inserted) + " — " +
                  Verdict(barcodesOk));

    // A missing vendor code becomes "" and fails. For the sample "HM-SAMPLE-01 ", passing means
    // the body carries it without the trailing blank.
    const std::string vendorCode = JsonRead::StrictText(body, "vendorCode").value_or("");
    const bool vendorOk = !vendorCode.empty() && vendorCode == Trim(vendorCode);
    Console::Line("ПРОВЕРКА АРТИКУЛА: [" + vendorCode + "] — " +
                  (vendorOk ? "ок (без пробелов по краям)" : "ОШИБКА"));

    // Only equality is checked, so false before and false after passes too.
    const bool markedBefore = IsTrue(card.Find("kizMarked"));
    const bool markedAfter = IsTrue(body.Find("kizMarked"));
    Console::Line(std::string("ПРОВЕРКА МАРКИРОВКИ: было ") + Bool(markedBefore) + " → стало " +
                  Bool(markedAfter) + " — " +
                  (markedBefore == markedAfter ? "ок" : "ОШИБКА (подтверждение маркировки потерялось)"));

    // Exit code 0 needs all four checks (types, barcodes, vendor code, marking) to pass.
    return typeFailures == 0 && barcodesOk && vendorOk && markedBefore == markedAfter ? 0 : 1;
}

// ---------------------------------------------------------------- group-refusal check

namespace {

// GTINs of the group cards. kG1, kG2, kG4 and kG5 sit in card D's sizes, kG3 in C's. kB1 is A's
// barcode and reappears in the XL size of D and the M sizes of E and F; kB3 is C's barcode.
constexpr const char* kG1 = "02900000000018";
constexpr const char* kG2 = "02900000000025";
constexpr const char* kG3 = "02900000000032";
constexpr const char* kG4 = "02900000000049";
constexpr const char* kG5 = "02900000000056";
constexpr const char* kNew = "02900000000063";  // in no card below
constexpr const char* kB1 = "2000000000022";
constexpr const char* kB3 = "2000000000046";

constexpr std::int64_t kNmA = 900000101;
constexpr std::int64_t kNmC = 900000103;
constexpr const char* kVendorC = "HM-C-03 ";
constexpr const char* kVendorF = "HM F-06 ";

// Three cards of one product group: A is the one the user selected, C's vendor code ends with a blank.
constexpr const char* kGroupList = R"([
  {"nmID": 900000101, "imtID": 700000100, "vendorCode": "HM-A-01",
   "sizes": [{"chrtID": 810000101, "techSize": "S", "wbSize": "42", "skus": ["2000000000022"]}]},
  {"nmID": 900000102, "imtID": 700000100, "vendorCode": "HM-B-02",
   "sizes": [{"chrtID": 810000102, "techSize": "M", "wbSize": "44", "skus": ["2000000000039"]}]},
  {"nmID": 900000103, "imtID": 700000100, "vendorCode": "HM-C-03 ", "brand": "Б", "title": "Т",
   "description": "О", "kizMarked": true,
   "characteristics": [{"id": 90003, "name": "Цвет", "value": ["зелёный"]}],
   "sizes": [{"chrtID": 810000103, "techSize": "L", "wbSize": "46",
              "skus": ["2000000000046", "02900000000032"]}]}
])";

// A's id and vendor code without a group; every size already holds a GTIN, the last one also B1.
constexpr const char* kCardD = R"({"nmID": 900000101, "vendorCode": "HM-A-01", "sizes": [
  {"chrtID": 820000001, "techSize": "S", "wbSize": "42", "skus": ["02900000000018", "2000000000053"]},
  {"chrtID": 820000002, "techSize": "M", "wbSize": "44", "skus": ["02900000000025", "2000000000060"]},
  {"chrtID": 820000003, "techSize": "L", "wbSize": "46", "skus": ["02900000000049", "2000000000077"]},
  {"chrtID": 820000004, "techSize": "XL", "wbSize": "48", "skus": ["02900000000056", "2000000000022"]}
]})";

// One size with a GTIN, one with only B1.
constexpr const char* kCardE = R"({"nmID": 900000105, "vendorCode": "HM-A-01", "sizes": [
  {"chrtID": 830000001, "techSize": "S", "wbSize": "42", "skus": ["02900000000018", "2000000000084"]},
  {"chrtID": 830000002, "techSize": "M", "wbSize": "44", "skus": ["2000000000022"]}
]})";

// C's id and group, a two-word vendor code of its own that ends with a blank.
constexpr const char* kCardF = R"({"nmID": 900000103, "imtID": 700000100, "vendorCode": "HM F-06 ", "sizes": [
  {"chrtID": 840000001, "techSize": "S", "wbSize": "42", "skus": ["02900000000018", "2000000000091"]},
  {"chrtID": 840000002, "techSize": "M", "wbSize": "44", "skus": ["2000000000022"]}
]})";

// kT1 names the vendor code with its trailing blank, and BlockingArticle must return it trimmed.
// kT2 is an ordinary refusal that must not count as a group refusal. kT3 must be recognised as a
// blank-in-vendor-code refusal, while the similar-looking kT4 must not.
const std::string kT1 = "Исправьте ошибки в данной группе товаров у карточек HM-C-03 ";
const std::string kT2 =
    "HM-B-02: Значение характеристики «Длина изделия» должно быть числом, а передана строка";
const std::string kT3 =
    std::string("В Артикуле продавца ") + kVendorC + " содержится пробел. Пожалуйста, удалите пробел.";
const std::string kT4 =
    "Значение характеристики «Количество предметов» должно быть числом, а передана строка";

// Comma-separated nmIDs for the report line; empty text when there are no cards.
std::string NmIds(const std::vector<Json>& cards) {
    std::vector<std::string> ids;
    for (const Json& card : cards)
        ids.push_back(std::to_string(GroupGuard::NmId(card)));
    return Join(ids, ", ");
}

}  // namespace

// failures counts each failed verdict. The verdict lambda both counts and returns the word; lines
// built with plain Verdict are counted by explicit increments or by an enclosing verdict call.
int RunGroupTest() {
    const Json groupJson = ParseJson(kGroupList);
    const std::vector<Json> group = groupJson.AsArray();
    // Only B1 is mapped to a new GTIN, so kNew may appear only in a size whose codes include B1.
    const CardPayload::GtinMap map = {{kB1, {kNew}}};
    const std::string vendorC = Trim(kVendorC);
    int failures = 0;
    auto verdict = [&](bool ok) {
        if (!ok) ++failures;
        return Verdict(ok);
    };

    // With A selected, the only expected sibling is C: B's vendor code has no edge blank and A is
    // excluded as selected.
    const std::vector<Json> siblings = GroupGuard::FixableSiblings(group, {kNmA});
    const bool oneSibling = siblings.size() == 1 && GroupGuard::NmId(siblings[0]) == kNmC;
    Console::Line("ПОИСК СОСЕДА С ПРОБЕЛОМ: найдено " + std::to_string(siblings.size()) + " (" +
                  NmIds(siblings) + ") — " + verdict(oneSibling));
    Console::Line(std::string("СОСЕД С ПРОБЕЛОМ В АРТИКУЛЕ: ") +
                  verdict(siblings.size() == 1 && GroupGuard::HasEdgeSpace(siblings[0])));

    // In D every size already holds a GTIN and XL also holds B1. All four GTINs must survive, and
    // kNew must not be added anywhere.
    const std::vector<std::string> codesD = Codes(CardPayload::Build(ParseJson(kCardD), map));
    for (const char* gtin : {kG1, kG2, kG4, kG5}) {
        const bool kept = Has(codesD, gtin);
        if (!kept) ++failures;
        Console::Line(std::string("СОХРАНЁН GTIN РАЗМЕРА ") + gtin + ": " +
                      (kept ? "ок" : "ОШИБКА (затёрт!)"));
    }
    const bool noSecond = !Has(codesD, kNew);
    if (!noSecond) ++failures;
    Console::Line(std::string("НОВЫЙ GTIN НЕ ДОБАВЛЕН В РАЗМЕР С ГОТОВЫМ: ") +
                  (noSecond ? "ок" : "ОШИБКА (дописан второй код!)"));

    // In E, the M size holds only B1, so kNew must be added there while S keeps kG1. kG5 belongs
    // to D and must not show up in E.
    const std::vector<std::string> codesE = Codes(CardPayload::Build(ParseJson(kCardE), map));
    const bool newInE = Has(codesE, kNew);
    const bool g1InE = Has(codesE, kG1);
    Console::Line(std::string("РАЗМЕР БЕЗ GTIN: новый добавлен ") + Verdict(newInE) +
                  ", размер с готовым не тронут " + Verdict(g1InE) + " — " +
                  verdict(newInE && g1InE && !Has(codesE, kG5)));

    // Comparing an optional with a string is false when the optional is empty, so finding no
    // article fails the verdict.
    const std::optional<std::string> blocking = GroupGuard::BlockingArticle(kT1);
    Console::Line("РАЗБОР ОТКАЗА: артикул [" + blocking.value_or("") + "] — " + verdict(blocking == vendorC));

    // The explanation has to mention both the product group and the blank.
    const std::optional<std::string> explained = GroupGuard::ExplainGroupRefusals({kT1}, group);
    const bool explainedOk = explained && explained->find("группу товаров") != std::string::npos &&
                             explained->find("пробел") != std::string::npos;
    Console::Line(std::string("ОБЪЯСНЕНИЕ: ") + verdict(explainedOk));
    if (explainedOk) Console::Line("   " + *explained);

    // Negating the optional passes only when nothing is returned for the ordinary refusal.
    Console::Line(std::string("ОБЫЧНЫЙ ОТКАЗ не считается групповым: ") +
                  verdict(!GroupGuard::ExplainGroupRefusals({kT2}, group)));

    const bool spaceT3 = WbApi::IsVendorCodeSpace(kT3);
    Console::Line(std::string("РАСПОЗНАЁТ «ПРОБЕЛ В АРТИКУЛЕ»: ") +
                  verdict(spaceT3 && !WbApi::IsVendorCodeSpace(kT4)));

    // Names come from both analyses, so "HM-C-03" can be listed twice. The verdict still requires
    // exactly one offender, so a duplicate name must not return C twice.
    std::vector<std::string> names;
    if (spaceT3) names.push_back(vendorC);
    if (blocking && !blocking->empty()) names.push_back(*blocking);
    const std::vector<Json> offenders = GroupGuard::OffenderCards(group, names);
    const bool oneOffender = offenders.size() == 1 && GroupGuard::NmId(offenders[0]) == kNmC;
    Console::Line("НАЙДЕН ВИНОВНИК ПО ОТКАЗУ: " + std::to_string(offenders.size()) + " (" + NmIds(offenders) +
                  ") — " + verdict(oneOffender));

    if (!offenders.empty()) {
        // An empty map isolates the vendor-code fix: the body must trim the vendor code while
        // keeping C's barcode kB3, its own GTIN kG3 and kizMarked true.
        const Json body = CardPayload::Build(offenders[0], {});
        const std::string vendorCode = JsonRead::StrictText(body, "vendorCode").value_or("");
        Console::Line("АРТИКУЛ ИСПРАВЛЕН В ТЕЛЕ: [" + vendorCode + "] — " +
                      verdict(vendorCode == vendorC && vendorCode == Trim(vendorCode)));
        const std::vector<std::string> codes = Codes(body);
        const bool barcodeKept = Has(codes, kB3);
        const bool gtinKept = Has(codes, kG3);
        // Counted by hand because the line below uses plain Verdict.
        if (!barcodeKept || !gtinKept) ++failures;
        Console::Line(std::string("СОСЕД НЕ ПОТЕРЯЛ: баркод ") + Verdict(barcodeKept) + ", свой GTIN " +
                      Verdict(gtinKept));
        Console::Line(std::string("СОСЕД НЕ ПОТЕРЯЛ ПОДТВЕРЖДЕНИЕ МАРКИРОВКИ: ") +
                      verdict(IsTrue(body.Find("kizMarked"))));
    }

    // F has C's id and group but its own vendor code "HM F-06 "; only the trailing blank may go,
    // and the inner one must stay. kNew must land in the M size holding B1, and the S size keeps
    // kG1.
    const Json bodyF = CardPayload::Build(ParseJson(kCardF), map);
    const std::vector<std::string> codesF = Codes(bodyF);
    const std::string vendorF = JsonRead::StrictText(bodyF, "vendorCode").value_or("");
    const bool newInF = Has(codesF, kNew);
    const bool g1InF = Has(codesF, kG1);
    Console::Line("ВИНОВНИК = ВЫБРАННАЯ КАРТОЧКА: артикул [" + vendorF + "], новый GTIN " + Verdict(newInF) +
                  ", чужой размер сохранён " + Verdict(g1InF) + " — " +
                  verdict(vendorF == Trim(kVendorF) && newInF && g1InF));

    // Any counted failure makes the exit code 1.
    return failures == 0 ? 0 : 1;
}

}  // namespace hm::SelfTest
