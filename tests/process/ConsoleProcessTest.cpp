// "--find" and "--adddry" run as processes on a prepared data folder, reading their cards from the
// stand-in program. Each run makes one request to the content gate, so no run waits for its pacing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/FileIo.h"
#include "common/Json.h"
#include "storage/ExciseStore.h"
#include "storage/HmDb.h"
#include "storage/HmJson.h"
#include "storage/HmStore.h"
#include "support/Process.h"
#include "support/StandInProcess.h"
#include "support/TempDir.h"

namespace hm {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using testing::Contains;
using testing::StartsWith;

constexpr const char* kCardsPath = "/content/v2/get/cards/list";

// Two cards: 101 with two sizes of plain barcodes, 102 whose one size also holds a GTIN already.
constexpr const char* kCardsAnswer = R"({"cards": [
  {"nmID": 101, "vendorCode": "HM-101 ", "title": "Платье", "kizMarked": true, "imtID": 7, "photos": [],
   "characteristics": [{"id": 14177449, "name": "Цвет", "value": ["синий"]}],
   "sizes": [{"chrtID": 11, "techSize": "S", "wbSize": "42", "skus": ["2000000000022"]},
             {"chrtID": 12, "techSize": "M", "wbSize": "44", "skus": ["2000000000039"]}]},
  {"nmID": 102, "vendorCode": "HM-102", "title": "Юбка",
   "sizes": [{"chrtID": 21, "techSize": "0", "wbSize": "", "skus": ["2000000000015", "02900000000049"]}]}
 ], "cursor": {"updatedAt": "2025-01-01T00:00:00Z", "nmID": 102, "total": 2}})";

std::string Script(int status, const std::string& body) {
    return R"([{"method": "POST", "path": ")" + std::string(kCardsPath) + R"(", "status": )" +
           std::to_string(status) + R"(, "body": )" + body + "}]";
}

// Makes a marking code unique to a GTIN and a serial number, so rows inserted for the same GTIN
// never repeat a code.
std::string Kiz(const std::string& gtin, int serial) {
    return "01" + gtin + "21" + "S" + std::to_string(serial);
}

std::string Blanks(std::size_t n) {
    return std::string(n, ' ');
}

// Points the per-user folders of this process where the child's will point, with no data-folder
// override, so that files are written through the same paths and the same token key the child uses.
class AsChild {
public:
    // Saves the current XDG variables and the store's directory override, then points both
    // variables at the child's folders. Clearing the override makes HmStore resolve paths through
    // the environment exactly as the child does.
    AsChild(const fs::path& data, const fs::path& config) : override_(HmStore::DirOverride) {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            if (const char* v = std::getenv(name)) saved_[name] = v;
        test::SetEnv("XDG_DATA_HOME", data.string());
        test::SetEnv("XDG_CONFIG_HOME", config.string());
        HmStore::DirOverride.reset();
    }
    // Puts back each saved variable and unsets the ones that were absent, then restores the
    // override. This way a test leaves the process environment as it found it.
    ~AsChild() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            if (saved_.count(name))
                test::SetEnv(name, saved_[name]);
            else
                test::UnsetEnv(name);
        }
        HmStore::DirOverride = override_;
    }
    // Copying is disabled because two copies would each restore the environment on destruction.
    AsChild(const AsChild&) = delete;
    AsChild& operator=(const AsChild&) = delete;

private:
    // The override in effect before the constructor cleared it.
    std::optional<fs::path> override_;
    // Only variables that were set are kept here; a missing key means the destructor unsets that
    // variable.
    std::map<std::string, std::string> saved_;
};

// The id is derived from the token, so the cabinet's data folder and database path follow from the
// token alone.
HmCabinet Cabinet(const std::string& name, const std::string& token) {
    HmCabinet c;
    c.Name = name;
    c.Token = token;
    c.Id = HmStore::IdFor(token);
    return c;
}

class ConsoleProcess : public testing::Test {
protected:
    // Two cabinets with different tokens, and therefore different ids and folders. Unless a name
    // is given, the child is expected to pick main_, the first in the saved list.
    const HmCabinet main_ = Cabinet("Основной", "token-main");
    const HmCabinet second_ = Cabinet("Второй", "token-second");

    fs::path Data() const { return dir_.path() / "data"; }
    fs::path Config() const { return dir_.path() / "config"; }
    // This mirrors the child's layout: per-cabinet files live under Hollowmere/data/<id> inside
    // the data folder.
    fs::path CabinetDir(const HmCabinet& c) const { return Data() / "Hollowmere" / "data" / c.Id; }
    fs::path DbOf(const HmCabinet& c) const { return CabinetDir(c) / "fbs_kiz.db"; }
    fs::path CacheOf(const HmCabinet& c) const { return CabinetDir(c) / "gtin_excise.json"; }

    // Runs write with this process posing as the child and restores its state when write returns
    // or throws. Files are therefore created under the paths the child will read.
    void Prepare(const std::function<void()>& write) const {
        AsChild scope(Data(), Config());
        write();
    }
    void SaveCabinets(const std::vector<HmCabinet>& list) const {
        Prepare([&] { HmStore::Save(list); });
    }
    // The evidence of the listing: the excise cache confirms 039 on card 101; the feed confirms 022
    // (four codes) and 046, which no card lists; the archive confirms a second GTIN of 022 (three
    // codes) and holds only two codes for 053.
    void SaveEvidence(const HmCabinet& c) const {
        Prepare([&] {
            std::vector<ExciseRow> rows;
            // Three excise rows tie barcode 039 to GTIN 032 on card 101; this is the supplies
            // source.
            for (int i = 0; i < 3; ++i)
                rows.push_back({"2000000000039", Kiz("02900000000032", i), "srid" + std::to_string(i), 101});
            // The cache is saved through the store. Its save time is read back by SavedAt, because
            // the expected output quotes it.
            ExciseStore::Save(c, std::chrono::year_month_day{std::chrono::year{2024} / 1 / 1},
                              std::chrono::year_month_day{std::chrono::year{2026} / 1 / 1}, rows);
            const HmDb::Connection db = HmDb::Open(HmStore::DbPathFor(c));
            const std::string now = HmDb::NowIso();
            // metka is shared by every call of mark and grows by one per row. The 4 + 3 + 3 + 2
            // rows in both tables therefore get the distinct numbers 1 to 12.
            std::int64_t metka = 1;
            auto mark = [&](const char* table, const std::string& barcode, const std::string& gtin, int count,
                            std::optional<std::int64_t> nmId) {
                for (int i = 0; i < count; ++i, ++metka)
                    HmDb::Insert(*db, table,
                                 MetkaRow(metka, Kiz(gtin, i), metka, std::nullopt, nmId, barcode,
                                          std::nullopt, "2025-06-01T10:00:00Z", "complete", std::nullopt),
                                 now);
            };
            // Four feed codes give 022 its best-confirmed GTIN, 018.
            mark("feed", "2000000000022", "02900000000018", 4, 101);
            // These rows carry no card id, so the pair falls into group 0 and matches no card that
            // has a numeric id.
            mark("feed", "2000000000046", "02900000000056", 3, std::nullopt);
            // A second GTIN for 022, with fewer codes than the feed's 018. The listing shows it as
            // (+1) beside 018 instead of replacing it.
            mark("archive", "2000000000022", "02900000000025", 3, 101);
            // With only two codes, 053 is listed without a GTIN and is left out of the dry add.
            mark("archive", "2000000000053", "02900000000063", 2, 101);
        });
    }
    // Parses the cache file the store wrote and returns its save time as stored, for use in the
    // expected output.
    std::string SavedAt(const HmCabinet& c) const {
        return HmJson::ReadExciseCacheFile(test::ReadFile(CacheOf(c)))->SavedAt;
    }

    std::map<std::string, std::string> Env(const test::StandInProcess& standIn) const {
        std::map<std::string, std::string> env = standIn.Environment();
        env["XDG_DATA_HOME"] = Data().string();
        env["XDG_CONFIG_HOME"] = Config().string();
        return env;
    }

    // The scratch directory of the test; every path helper above derives from it.
    test::TempDir dir_;
};

// What a check may not touch: the bytes and the time of every file of the cabinet's folder and of the
// cabinets file.
std::map<fs::path, std::pair<std::string, fs::file_time_type>> Snapshot(const std::vector<fs::path>& files) {
    // Records both bytes and modification time, so rewriting a file with identical content still
    // counts as a change.
    std::map<fs::path, std::pair<std::string, fs::file_time_type>> out;
    for (const fs::path& f : files)
        out[f] = {test::ReadFile(f), fs::last_write_time(f)};
    return out;
}

// Each run is expected to send exactly one request. The total must equal the number of runs, and
// each request must be the card-list POST.
void ExpectOnlyCardReads(const test::StandInProcess& standIn, std::size_t runs) {
    const std::vector<Json> seen = standIn.Requests();
    EXPECT_EQ(seen.size(), runs);
    for (const Json& r : seen) {
        EXPECT_EQ(r.Find("method")->AsString(), "POST");
        EXPECT_EQ(r.Find("path")->AsString(), kCardsPath) << "a check sent something besides the cards read";
    }
}

TEST_F(ConsoleProcess, WithoutACabinetBothEndWithExitCodeTwoAndAskNothing) {
    test::StandInProcess standIn(Script(200, kCardsAnswer));
    // The bare and named forms of both commands must all stop before contacting the marketplace.
    for (const Lines& args :
         std::vector<Lines>{{"--find"}, {"--adddry"}, {"--find", "Основной"}, {"--adddry", "x"}}) {
        const test::ProcessResult r = test::RunHollowmere(args, Env(standIn));
        EXPECT_EQ(r.exitCode, 2) << args[0] << "\n" << r.out << r.err;
        EXPECT_EQ(r.Lines(),
                  (Lines{"Кабинеты Hollowmere: 0", "КАБИНЕТОВ НЕТ (добавьте через окно программы)"}));
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(standIn.Requests().empty());
    // An empty list in the file is no cabinet either.
    SaveCabinets({});
    const test::ProcessResult r = test::RunHollowmere({"--find"}, Env(standIn));
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(standIn.Requests().empty());
}

// The expected table follows the evidence: 015 has no GTIN, 022 takes 018 from the feed with one
// more from the archive, and 039 takes 032 from the cache. 046 and 053 come only from evidence, so
// they are shown as not in any card.
TEST_F(ConsoleProcess, FindListsEveryBarcodeOfTheCardsAndTheEvidence) {
    SaveCabinets({main_, second_});
    SaveEvidence(main_);
    const std::vector<fs::path> files = {Data() / "Hollowmere" / "cabinets.json", DbOf(main_),
                                         CacheOf(main_)};
    // The snapshot is taken after all preparation, so only changes made by the child run can
    // differ.
    const auto before = Snapshot(files);
    test::StandInProcess standIn(Script(200, kCardsAnswer));
    const test::ProcessResult r = test::RunHollowmere({"--find"}, Env(standIn));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.Lines(), (Lines{
                             "Кабинеты Hollowmere: 2 (Основной, Второй)",
                             "Кабинет: Основной (id=" + main_.Id + ")",
                             "Карточек: 2",
                             "Карточек прочитано: 2, баркодов в них: 3",
                             "База: " + FileIo::PathText(DbOf(main_)) + " (есть: True)",
                             "Поставки: из кэша (" + SavedAt(main_) + "), строк 3",
                             "Поставки пар: 1 · Лента пар: 2 · Архив пар: 2",
                             "",
                             "БАРКОД        GTIN                        НАЗВАНИЕ / РАЗМЕР",
                             // The dash and the Cyrillic names are padded by characters, not by bytes.
                             "· 2000000000015 —" + Blanks(26) + " Юбка | 0",
                             "✔ 2000000000022 02900000000018 (+1)" + Blanks(8) + " Платье синий | S (42)",
                             "✔ 2000000000039 02900000000032" + Blanks(13) + " Платье синий | M (44)",
                             "✔ 2000000000046 02900000000056" + Blanks(13) + " (нет в карточках) | ",
                             "· 2000000000053 " + Blanks(27) + " (нет в карточках) | ",
                             "",
                             "ИТОГО баркодов 5: с GTIN 3, без GTIN 2",
                             "КАРТОЧЕК ВСЕГО: 2, баркодов в них: 3",
                         }))
        << r.out;
    // One run, one request: the listing reads cards and nothing else from the marketplace.
    ExpectOnlyCardReads(standIn, 1);
    // The cabinets file, database and cache are unchanged in bytes and time, and no find cache was
    // left behind.
    EXPECT_EQ(Snapshot(files), before);
    EXPECT_FALSE(fs::exists(CabinetDir(main_) / "find_cache.json"));
}

TEST_F(ConsoleProcess, TheNamedCabinetIsTakenOnlyWhenTheNameMatchesExactly) {
    SaveCabinets({main_, second_});
    test::StandInProcess standIn(Script(200, kCardsAnswer));
    struct Case {
        const char* name;
        const HmCabinet& expected;
    };
    // Names match exactly and case-sensitively. "второй" in lower case, an unknown name and an
    // empty name all fall back to the first cabinet, main_.
    const std::vector<Case> cases = {{"Второй", second_}, {"второй", main_}, {"Третий", main_}, {"", main_}};
    for (const Case& c : cases) {
        const test::ProcessResult r = test::RunHollowmere({"--find", c.name}, Env(standIn));
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        EXPECT_THAT(r.Lines(), Contains("Кабинет: " + c.expected.Name + " (id=" + c.expected.Id + ")"))
            << c.name;
    }
    // One request per case, in case order, so each request can be paired with its expected
    // cabinet.
    const std::vector<Json> seen = standIn.Requests();
    ASSERT_EQ(seen.size(), cases.size());
    // The child unprotected the stored token and sent the chosen cabinet's own.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(seen[i].Find("headers")->Find("Authorization")->AsString(),
                  "Bearer " + cases[i].expected.Token);
}

TEST_F(ConsoleProcess, AddDryPrintsTheBodiesAndChangesNothing) {
    SaveCabinets({main_, second_});
    SaveEvidence(main_);
    const std::vector<fs::path> files = {Data() / "Hollowmere" / "cabinets.json", DbOf(main_),
                                         CacheOf(main_)};
    const auto before = Snapshot(files);
    test::StandInProcess standIn(Script(200, kCardsAnswer));

    // This is the dry add of the named cabinet; it uses the same evidence as the listing test.
    const test::ProcessResult r = test::RunHollowmere({"--adddry", "Основной"}, Env(standIn));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // Card 101 gets the best-confirmed GTIN of each of its barcodes and its vendor code trimmed; 046 came
    // without a card id and finds no card.
    const std::string body =
        R"([{"nmID":101,"vendorCode":"HM-101","kizMarked":true,"brand":"",)"
        R"("title":"\u041F\u043B\u0430\u0442\u044C\u0435","description":"","sizes":[)"
        R"({"chrtID":11,"techSize":"S","wbSize":"42","skus":["2000000000022","02900000000018"]},)"
        R"({"chrtID":12,"techSize":"M","wbSize":"44","skus":["2000000000039","02900000000032"]}],)"
        R"("characteristics":[{"id":14177449,"value":["\u0441\u0438\u043D\u0438\u0439"]}]}])";
    // Three pairs are planned: 022→018, 039→032 and 046→056. Only card 101 gets a body. 046's pair
    // sits in group 0, which has no card and is reported as skipped.
    EXPECT_EQ(r.Lines(), (Lines{
                             "Кабинеты Hollowmere: 2 (Основной, Второй)",
                             "Кабинет: Основной (id=" + main_.Id + ")",
                             "Карточек прочитано: 2, баркодов в них: 3",
                             "Поставки: из кэша (" + SavedAt(main_) + ")",
                             "Строк к добавлению: 3",
                             "",
                             "nmID 101: Платье",
                             "   S: [2000000000022, 02900000000018]",
                             "   M: [2000000000039, 02900000000032]",
                             "  nmID 0: карточки нет — пропуск",
                             "",
                             "ИТОГО: тел к отправке 1 (в WB НЕ отправлено — сухой прогон)",
                             "Размер тела, байт: " + std::to_string(body.size()),
                         }))
        << r.out;

    // The dry run made one card read and wrote nothing to the cabinet's files.
    ExpectOnlyCardReads(standIn, 1);
    EXPECT_EQ(Snapshot(files), before);
    EXPECT_FALSE(fs::exists(CabinetDir(main_) / "find_cache.json"));
    // The body builder still notes the trimmed vendor code in the operation log.
    EXPECT_THAT(test::ReadFile(Data() / "Hollowmere" / "update.log"),
                testing::HasSubstr("артикул продавца «HM-101 » — пробелы по краям убраны при отправке"));
}

// A stale cache only removes its source; a database that cannot be read fails both checks: each names
// the tables it could not read and what to do, and lists or plans nothing from the rest.
TEST_F(ConsoleProcess, AStaleCacheRemovesItsSourceAndAnUnreadableDatabaseFailsTheCheck) {
    SaveCabinets({main_});
    SaveEvidence(main_);
    // Saved long ago, so no longer valid; and the database file is not one.
    ExciseCacheFile stale = *HmJson::ReadExciseCacheFile(test::ReadFile(CacheOf(main_)));
    stale.SavedAt = "2020-01-01T00:00:00.0000000Z";
    test::WriteFile(CacheOf(main_), HmJson::WriteExciseCacheFile(stale));
    // The database is replaced by plain text long enough for the reader to reject it as not a
    // database.
    fs::remove(DbOf(main_));
    test::WriteFile(DbOf(main_),
                    "not a database, just text that is long enough to be read as a header......");
    const std::vector<fs::path> files = {CacheOf(main_), DbOf(main_)};
    const auto before = Snapshot(files);
    test::StandInProcess standIn(Script(200, kCardsAnswer));
    const std::string db = FileIo::PathText(DbOf(main_));
    // These are the four lines both commands must end with: one per unreadable table, then one
    // instruction per table that names the file.
    const Lines unread = {
        "  [feed] не прочитано: file is not a database",
        "  [archive] не прочитано: file is not a database",
        "ОШИБКА: не прочитана лента (таблица feed): файл " + db +
            " — не база Hollowmere или повреждён. Удалите его и соберите ленту и архив заново — собранные "
            "связки вернутся при следующем сборе.",
        "ОШИБКА: не прочитан архив (таблица archive): файл " + db +
            " — не база Hollowmere или повреждён. Удалите его и соберите ленту и архив заново — собранные "
            "связки вернутся при следующем сборе.",
    };

    const test::ProcessResult find = test::RunHollowmere({"--find"}, Env(standIn));
    ASSERT_EQ(find.exitCode, 1) << find.out << find.err;
    const Lines lines = find.Lines();
    // Ten lines: the four cabinet and card lines, the database line, the supplies line, and the
    // four unread lines. The listing stops without a table.
    ASSERT_EQ(lines.size(), 10u) << find.out;
    EXPECT_EQ(lines[4], "База: " + db + " (есть: True)");
    // With the cache treated as absent, the check skips the supplies request instead of making a
    // network call.
    EXPECT_EQ(lines[5], "Поставки: кэша нет — пропускаю сетевой запрос в режиме проверки");
    EXPECT_EQ(Lines(lines.begin() + 6, lines.end()), unread);

    // The dry add plans no body from the rest of the evidence.
    const test::ProcessResult dry = test::RunHollowmere({"--adddry"}, Env(standIn));
    ASSERT_EQ(dry.exitCode, 1) << dry.out << dry.err;
    const Lines dryLines = dry.Lines();
    for (const std::string& line : dryLines)
        EXPECT_THAT(line, testing::Not(StartsWith("Поставки")));
    // The dry run prints no supplies line and no plan; it ends with the same four unread lines.
    ASSERT_GE(dryLines.size(), 4u);
    EXPECT_EQ(Lines(dryLines.end() - 4, dryLines.end()), unread);

    // Two runs made two card reads. The stale cache and the broken database stay exactly as they
    // were.
    ExpectOnlyCardReads(standIn, 2);
    EXPECT_EQ(Snapshot(files), before);
}

// No evidence was saved, so the cabinet has no folder and no database file.
TEST_F(ConsoleProcess, AMissingDatabaseIsReportedAndReadAsEmpty) {
    SaveCabinets({main_});
    test::StandInProcess standIn(Script(200, kCardsAnswer));
    const test::ProcessResult r = test::RunHollowmere({"--find"}, Env(standIn));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Lines lines = r.Lines();
    ASSERT_GE(lines.size(), 7u) << r.out;
    // The database is reported as absent, and every source counts zero pairs.
    EXPECT_EQ(lines[4], "База: " + FileIo::PathText(DbOf(main_)) + " (есть: False)");
    EXPECT_EQ(lines[6], "Поставки пар: 0 · Лента пар: 0 · Архив пар: 0");
    // Reading made no folder and no file for the cabinet.
    EXPECT_FALSE(fs::exists(CabinetDir(main_)));
}

// Evidence without a card id forms the group 0, which the dry run matches against cards read as 0: a
// card whose "nmID" is a text (the card index still reads it as 103) takes that group's GTIN.
TEST_F(ConsoleProcess, AddDryMatchesTheGroupZeroToACardWithoutANumericId) {
    SaveCabinets({main_});
    Prepare([&] {
        const HmDb::Connection db = HmDb::Open(HmStore::DbPathFor(main_));
        // Three feed rows without a card id bind barcode 060 to GTIN 018, so the pair lands in
        // group 0.
        for (int i = 0; i < 3; ++i)
            HmDb::Insert(*db, "feed",
                         MetkaRow(i + 1, Kiz("02900000000018", i), std::nullopt, std::nullopt, std::nullopt,
                                  "2000000000060", std::nullopt, std::nullopt, "complete", std::nullopt),
                         HmDb::NowIso());
    });
    // Card 103's nmID is given as text, so it is read as 0 and the group-0 pair attaches to it.
    test::StandInProcess standIn(Script(200, R"({"cards": [
        {"nmID": 101, "title": "A", "sizes": [{"techSize": "S", "skus": ["2000000000022"]}]},
        {"nmID": "103", "title": "B", "sizes": [{"techSize": "M", "skus": ["2000000000060"]}]}]})"));
    const test::ProcessResult r = test::RunHollowmere({"--adddry"}, Env(standIn));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Lines lines = r.Lines();
    ASSERT_GE(lines.size(), 6u) << r.out;
    // The middle of the output, between the three header lines and the three closing lines, holds
    // one planned row for the card read as 0.
    EXPECT_EQ(Lines(lines.begin() + 3, lines.end() - 3),
              (Lines{"Строк к добавлению: 1", "", "nmID 0: B", "   M: [2000000000060, 02900000000018]"}))
        << r.out;
    EXPECT_EQ(lines.end()[-2], "ИТОГО: тел к отправке 1 (в WB НЕ отправлено — сухой прогон)");
}

TEST_F(ConsoleProcess, AMalformedCardEndsTheCheckThroughTheEntry) {
    SaveCabinets({main_});
    test::StandInProcess standIn(Script(
        200, R"({"cards": [{"nmID": 101.5, "sizes": [{"techSize": "S", "skus": ["2000000000022"]}]}]})"));
    // Both commands read cards the same way, so both must fail the same way.
    for (const char* check : {"--find", "--adddry"}) {
        const test::ProcessResult r = test::RunHollowmere({check}, Env(standIn));
        EXPECT_EQ(r.exitCode, 3) << check << "\n" << r.out << r.err;
        // The fractional nmID is rejected while the card is parsed, and the message reaches stderr
        // through the entry with exit code 3.
        EXPECT_EQ(r.err, "FormatError: \"nmID\" is not a whole 64-bit number: 101.5\n") << check;
    }
}

TEST_F(ConsoleProcess, AMarketplaceFailureEscapesToTheEntry) {
    SaveCabinets({main_});
    SaveEvidence(main_);
    test::StandInProcess standIn(Script(401, R"("unauthorized")"));
    for (const char* check : {"--find", "--adddry"}) {
        const test::ProcessResult r = test::RunHollowmere({check}, Env(standIn));
        EXPECT_EQ(r.exitCode, 3) << check << "\n" << r.out << r.err;
        // The marketplace error is not caught by the commands. The entry prints it with exit code
        // 3 after only the two cabinet lines.
        EXPECT_EQ(r.err, "WbError: Токен WB неверный или истёк (401).\n") << check;
        EXPECT_EQ(r.Lines(),
                  (Lines{"Кабинеты Hollowmere: 1 (Основной)", "Кабинет: Основной (id=" + main_.Id + ")"}))
            << check;
    }
    // Each command made its one card read and no retry.
    ExpectOnlyCardReads(standIn, 2);
}

}  // namespace
}  // namespace hm
