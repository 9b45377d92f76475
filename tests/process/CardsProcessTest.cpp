// "--chartest" and "--grouptest" run as processes, each with a fresh data folder for its log lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TempDir.h"

using hm::test::ProcessResult;
using hm::test::RunHollowmere;
using testing::Contains;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Points the child's XDG data and config folders into the given scratch directory, so every run
// reads and writes only there.
std::map<std::string, std::string> Env(const hm::test::TempDir& dir) {
    return {{"XDG_DATA_HOME", dir / "data"}, {"XDG_CONFIG_HOME", dir / "config"}};
}

// Reads the operation log the child appends to under the data folder. When no run has created it,
// this returns an empty string, so a substring check then fails instead of throwing.
std::string Log(const hm::test::TempDir& dir) {
    const std::filesystem::path path = dir.path() / "data" / "Hollowmere" / "update.log";
    return std::filesystem::exists(path) ? hm::test::ReadFile(path) : std::string();
}

// These are the expected check lines for the built-in sample card: three characteristic ids
// compared by type, then one verdict line per check. Every verdict ends in ok, which matches exit
// code 0.
const std::vector<std::string> kSampleChecks = {
    "   id=90001: было Number → стало Number ок  (42)",
    "   id=90002: было Number → стало Number ок  (1)",
    "   id=90003: было Array → стало Array ок",
    "ПРОВЕРКА ТИПОВ: ок (сверено 3)",
    "ПРОВЕРКА БАРКОДОВ: баркодов 1, потеряно 0, вставок GTIN 1 — ок",
    "ПРОВЕРКА АРТИКУЛА: [HM-SAMPLE-01] — ок (без пробелов по краям)",
    "ПРОВЕРКА МАРКИРОВКИ: было True → стало True — ок",
};

}  // namespace

TEST(CardsProcess, ChartestUsesTheSampleWithoutAFile) {
    hm::test::TempDir dir;
    // None of these arguments names a readable card file: no path, a missing file, blanks only,
    // and a directory. Each one must fall back to the built-in sample.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--chartest"},
                                               {"--chartest", dir / "absent.json"},
                                               {"--chartest", "  "},
                                               {"--chartest", dir.path().string()}}) {
        const ProcessResult r = RunHollowmere(args, Env(dir));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> lines = r.Lines();
        // The card source and the body size come before the sample's check lines, so there are two
        // header lines.
        ASSERT_EQ(lines.size(), 2 + kSampleChecks.size()) << r.out;
        EXPECT_EQ(lines[0], "Карточка: встроенный образец");
        EXPECT_THAT(lines[1], StartsWith("тело, байт: "));
        // The body size varies, so it is checked only by prefix. Everything after the two header
        // lines must equal the sample checks exactly and in order.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), kSampleChecks);
    }
    // All four runs share one data folder, so this reads the accumulated log once. It expects the
    // note that the sample's trailing blank was trimmed, ending in CRLF.
    EXPECT_THAT(Log(dir),
                HasSubstr(" артикул продавца «HM-SAMPLE-01 » — пробелы по краям убраны при отправке\r\n"));
}

TEST(CardsProcess, ChartestOnACardFileWhoseSizesCarryGtins) {
    hm::test::TempDir dir;
    const std::string path = dir / "card.json";
    // With a byte-order mark, as a file saved by a Windows editor starts.
    hm::test::WriteFile(path,
                        "\xEF\xBB\xBF"
                        R"({"nmID":5,"vendorCode":"A","kizMarked":false,"imtID":9,
        "sizes":[{"chrtID":6,"techSize":"S","wbSize":"","skus":["02900000000018"," 2000000000022"]}],
        "characteristics":[{"id":7,"name":"Длина","value":42}]})");
    // The expected request body drops the byte-order mark, imtID and the characteristic's name. It
    // trims the blank before the second barcode and adds empty brand, title and description. Only
    // its length is compared with the printed size.
    const std::string body =
        R"({"nmID":5,"vendorCode":"A","kizMarked":false,"brand":"","title":"","description":"","sizes":)"
        R"([{"chrtID":6,"techSize":"S","wbSize":"","skus":["02900000000018","2000000000022"]}],)"
        R"("characteristics":[{"id":7,"value":42}]})";

    const ProcessResult r = RunHollowmere({"--chartest", path}, Env(dir));
    // Exit code 1 because one verdict fails. The size already holds a GTIN, so no new one is
    // inserted and the barcode verdict reports ОШИБКА while the other checks pass.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{
                             "Карточка из файла: " + path,
                             "тело, байт: " + std::to_string(body.size()),
                             "   id=7: было Number → стало Number ок  (42)",
                             "ПРОВЕРКА ТИПОВ: ок (сверено 1)",
                             "ПРОВЕРКА БАРКОДОВ: баркодов 1, потеряно 0, вставок GTIN 0 — ОШИБКА",
                             "ПРОВЕРКА АРТИКУЛА: [A] — ок (без пробелов по краям)",
                             "ПРОВЕРКА МАРКИРОВКИ: было False → стало False — ок",
                         }));
    // The log explains that the size which already had a GTIN was left unchanged.
    EXPECT_THAT(Log(dir),
                HasSubstr(" nmID 5: GTIN уже стоит в размерах 1 — оставил как есть, новые коды в них не "
                          "добавлял\r\n"));
}

TEST(CardsProcess, ChartestOnCardFilesThatFailAVerdict) {
    struct Case {
        const char* name;
        std::string card;
        // Each case lists only lines that must appear somewhere in the output, not the whole
        // output.
        std::vector<std::string> lines;  // each must appear
    };
    // A card without characteristics fails the type check with zero compared. One without sizes
    // and vendor code fails the barcode and vendor-code checks. A null value is dropped from the
    // body and so never compared.
    const std::vector<Case> cases = {
        {"no characteristics",
         R"({"vendorCode":"A","sizes":[{"skus":["2000000000022"]}]})",
         {"   ни одной характеристики не сверено", "ПРОВЕРКА ТИПОВ: ОШИБКА (сверено 0)",
          "ПРОВЕРКА БАРКОДОВ: баркодов 1, потеряно 0, вставок GTIN 1 — ок"}},
        {"no sizes, no vendor code",
         R"({"characteristics":[{"id":1,"value":["x"]}]})",
         {"   id=1: было Array → стало Array ок",
          "ПРОВЕРКА БАРКОДОВ: баркодов 0, потеряно 0, вставок GTIN 0 — ОШИБКА",
          "ПРОВЕРКА АРТИКУЛА: [] — ОШИБКА"}},
        {"a value the body drops is not compared",
         R"({"vendorCode":"A","sizes":[{"skus":["B"]}],"characteristics":[{"id":1,"value":null}]})",
         {"   ни одной характеристики не сверено"}},
    };
    for (const Case& c : cases) {
        // A fresh folder per case keeps each run's card file and log apart.
        hm::test::TempDir dir;
        const std::string path = dir / "card.json";
        hm::test::WriteFile(path, c.card);
        const ProcessResult r = RunHollowmere({"--chartest", path}, Env(dir));
        EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.err;
        for (const std::string& line : c.lines)
            EXPECT_THAT(r.Lines(), Contains(line)) << c.name << "\n" << r.out;
    }
}

// The check gives no verdict on a card it cannot read; the failure leaves it by the entry's one line.
TEST(CardsProcess, ChartestOnAMalformedCardFile) {
    // These cards are not an object, are cut short, give a barcode as a number, or give a
    // fractional nmID. Each must end in exit code 3 with only the source line printed.
    for (const std::string& card :
         {std::string("[1]"), std::string("{"), std::string(R"({"sizes":[{"skus":[5]}]})"),
          std::string(R"({"nmID":1.5})")}) {
        hm::test::TempDir dir;
        const std::string path = dir / "card.json";
        hm::test::WriteFile(path, card);
        const ProcessResult r = RunHollowmere({"--chartest", path}, Env(dir));
        EXPECT_EQ(r.exitCode, 3) << card;
        EXPECT_EQ(r.Lines(), std::vector<std::string>{"Карточка из файла: " + path}) << card;
        // The error text goes to stderr, prefixed by its kind: a JSON parse error or a format
        // error, depending on which stage rejected the card.
        EXPECT_THAT(r.err, testing::AnyOf(StartsWith("JsonError: "), StartsWith("FormatError: "))) << card;
    }
}

TEST(CardsProcess, GrouptestPassesEveryVerdict) {
    hm::test::TempDir dir;
    const ProcessResult r = RunHollowmere({"--grouptest", "ignored"}, Env(dir));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The expected lines trace a group in which one card's vendor code has a blank. The culprit is
    // found by its nmID, GTINs already on sizes are kept, and a new GTIN goes only to a size
    // without one.
    EXPECT_EQ(
        r.Lines(),
        (std::vector<std::string>{
            "ПОИСК СОСЕДА С ПРОБЕЛОМ: найдено 1 (900000103) — ок",
            "СОСЕД С ПРОБЕЛОМ В АРТИКУЛЕ: ок",
            "СОХРАНЁН GTIN РАЗМЕРА 02900000000018: ок",
            "СОХРАНЁН GTIN РАЗМЕРА 02900000000025: ок",
            "СОХРАНЁН GTIN РАЗМЕРА 02900000000049: ок",
            "СОХРАНЁН GTIN РАЗМЕРА 02900000000056: ок",
            "НОВЫЙ GTIN НЕ ДОБАВЛЕН В РАЗМЕР С ГОТОВЫМ: ок",
            "РАЗМЕР БЕЗ GTIN: новый добавлен ок, размер с готовым не тронут ок — ок",
            "РАЗБОР ОТКАЗА: артикул [HM-C-03] — ок",
            "ОБЪЯСНЕНИЕ: ок",
            "   WB отклоняет ВСЮ группу товаров (imtID), если ошибка есть у любой её карточки. Виновник: "
            "«HM-C-03» (nmID 900000103, группа 700000100). У виновника пробел в артикуле продавца — WB такой "
            "артикул не принимает. Программа убирает его сама при отправке.",
            "ОБЫЧНЫЙ ОТКАЗ не считается групповым: ок",
            "РАСПОЗНАЁТ «ПРОБЕЛ В АРТИКУЛЕ»: ок",
            "НАЙДЕН ВИНОВНИК ПО ОТКАЗУ: 1 (900000103) — ок",
            "АРТИКУЛ ИСПРАВЛЕН В ТЕЛЕ: [HM-C-03] — ок",
            "СОСЕД НЕ ПОТЕРЯЛ: баркод ок, свой GTIN ок",
            "СОСЕД НЕ ПОТЕРЯЛ ПОДТВЕРЖДЕНИЕ МАРКИРОВКИ: ок",
            "ВИНОВНИК = ВЫБРАННАЯ КАРТОЧКА: артикул [HM F-06], новый GTIN ок, чужой размер сохранён ок — ок",
        }));
    // The log records the four sizes kept with their own GTINs and the trimmed vendor codes of
    // both cards; «HM F-06» keeps its inner blank.
    const std::string log = Log(dir);
    EXPECT_THAT(log, HasSubstr(" nmID 900000101: GTIN уже стоит в размерах 4 — "));
    EXPECT_THAT(log, HasSubstr(" артикул продавца «HM-C-03 » — пробелы по краям убраны при отправке\r\n"));
    EXPECT_THAT(log, HasSubstr(" артикул продавца «HM F-06 » — пробелы по краям убраны при отправке\r\n"));
}
