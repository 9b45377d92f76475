// The built program run as a process: the switch dispatch, and the matching and database checks with
// their exit codes and output lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/FileIo.h"
#include "storage/HmDb.h"
#include "storage/KizDb.h"
#include "support/DamagedDb.h"
#include "support/Process.h"
#include "support/StdRegex.h"
#include "support/System.h"
#include "support/TempDir.h"

using namespace hm;
using hm::test::ProcessResult;
using hm::test::RunHollowmere;
using testing::Contains;
using testing::HasSubstr;

namespace {

// Twelve digits completed to a barcode the reader accepts.
std::string Barcode(const std::string& twelve) {
    // Tries each digit from 0 to 9 as the thirteenth and returns the first that KizDb::BarcodeOk
    // accepts, or an empty string if none is accepted.
    for (char d = '0'; d <= '9'; ++d)
        if (KizDb::BarcodeOk(twelve + d)) return twelve + d;
    return {};
}

// A leading zero keeps the check digit valid for the GTIN-14 as well.
std::string GtinOf(const std::string& barcode) {
    return "0" + barcode;
}

// One code row: the table it goes into ("feed" or "archive"), its barcode→GTIN pair, a serial that
// keeps the code distinct, and its creation time.
struct Mark {
    const char* table;
    std::string barcode, gtin, serial, createdAt;
};

// HmDb::Open creates the file even when marks is empty, so the empty-tables and locked-database
// tests get real tables. Marks are numbered 1, 2, … in the given order, and each code text is "01"
// + GTIN + "21" + serial.
void MakeDatabase(const std::string& path, const std::vector<Mark>& marks) {
    HmDb::Connection db = HmDb::Open(path);
    std::int64_t metka = 1;
    for (const Mark& m : marks) {
        HmDb::Insert(*db, m.table,
                     MetkaRow(metka++, "01" + m.gtin + "21" + m.serial, std::nullopt, std::nullopt, 42,
                              m.barcode, "ART", m.createdAt, "complete", "sold"),
                     HmDb::NowIso());
    }
}

// Gives count codes of one pair in one table; serials are the table name plus the index, so
// Codes("feed", a, g1, 3) gives feed0, feed1 and feed2, three distinct codes for the pair.
std::vector<Mark> Codes(const char* table, const std::string& barcode, const std::string& gtin, int count) {
    std::vector<Mark> marks;
    for (int i = 0; i < count; ++i)
        marks.push_back({table, barcode, gtin, std::string(table) + std::to_string(i),
                         "2024-10-0" + std::to_string(i + 1)});
    return marks;
}

// Whether the program under test was built with the window (HM_BUILD_UI).
constexpr bool kProgramHasWindow = HM_PROGRAM_HAS_WINDOW;

// The desktop path. With the window it starts the toolkit: given a platform that does not exist, the
// toolkit's own fatal message reaches the standard error through the program's log sink and the process
// aborts, proof that the window was on its way, without leaving a window open. A build without the window
// says so and ends with 1. Either way no check ran.
ProcessResult RunDesktop(const std::vector<std::string>& args) {
    // An unknown platform name makes the toolkit fail at startup, so the window path can be
    // recognised without opening a window.
    return RunHollowmere(args, {{"QT_QPA_PLATFORM", "hm-no-such-platform"}});
}

// Neither variant writes to standard output; what differs is the exit (abort or 1) and the text on
// standard error.
void ExpectDesktopPath(const ProcessResult& r) {
    EXPECT_EQ(r.out, "");
    if constexpr (kProgramHasWindow) {
        EXPECT_TRUE(test::IsAbortExit(r.exitCode)) << r.exitCode;
        EXPECT_NE(r.err.find("Qt fatal: This application failed to start because no Qt platform plugin"),
                  std::string::npos)
            << r.err;
    } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(
            r.err,
            "This build of Hollowmere was made without the window (HM_BUILD_UI=OFF); only the self-test "
            "switches run.\n");
    }
}

// Lines shared by several self-test expectations: the listing's column header and the three rule
// verdicts printed when the checks pass.
const char* const kHeader = "БАРКОД        GTIN                        ПОДТВ.  ИСТОЧНИК      СТАТУС";
const char* const kRuleOk = "ПРОВЕРКА ПРАВИЛА: ок (все валидные имеют источник с ≥3 уникальных КИЗ)";
const char* const kGtinOk = "ПРОВЕРКА GTIN: ок (контрольные цифры верные)";
const char* const kOrderOk = "ПРОВЕРКА ПОРЯДКА: ок (первый вариант — самый подтверждённый)";

// A missing file gives exit 2 after the path line, and the check must not create the file by
// opening it.
TEST(SelfTestProcess, SelfTestOnAMissingFile) {
    test::TempDir dir;
    const std::string path = dir / "absent.db";
    const ProcessResult r = RunHollowmere({"--selftest", path});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{"База: " + path, "ФАЙЛ НЕ НАЙДЕН"}));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// With no rows every count is 0, the listing is only its header, and all three rules still print
// "ок".
TEST(SelfTestProcess, SelfTestOnEmptyTables) {
    test::TempDir dir;
    const std::string path = dir / "fbs_kiz.db";
    MakeDatabase(path, {});
    const ProcessResult r = RunHollowmere({"--selftest", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{
                             "База: " + path, "ЛЕНТА: пар баркод→GTIN 0, из них с ≥3 уникальных КИЗ: 0",
                             "АРХИВ: пар баркод→GTIN 0, из них с ≥3 уникальных КИЗ: 0", "",
                             "СЛИЯНИЕ: строк 0, валидных 0", "", kHeader, "", kRuleOk, kGtinOk, "",
                             "ВЫБОР GTIN: баркодов с несколькими кодами 0", kOrderOk}));
}

// Pair a holds g1 three times in the feed and g2 four times in the archive; b shares g1 once; c
// has g3 twice in each table. That gives 3 feed pairs (1 with three or more codes) and 2 archive
// pairs (1 with three or more); g1 is shared by a and b, hence the warning. c's row shows 2 and
// fails, so counts from the two tables are not added together. a defaults to g2 (4) ahead of g1
// (3).
TEST(SelfTestProcess, SelfTestListsConfirmedSharedAndWeakRows) {
    const std::string a = Barcode("460000000000"), b = Barcode("460000000001"), c = Barcode("460000000002");
    const std::string g1 = GtinOf(a), g2 = GtinOf(b), g3 = GtinOf(c);
    std::vector<Mark> marks;
    for (const auto& part : {Codes("feed", a, g1, 3), Codes("archive", a, g2, 4), Codes("feed", b, g1, 1),
                             Codes("feed", c, g3, 2), Codes("archive", c, g3, 2)})
        marks.insert(marks.end(), part.begin(), part.end());
    test::TempDir dir;
    const std::string path = dir / "fbs_kiz.db";
    MakeDatabase(path, marks);

    const ProcessResult r = RunHollowmere({"--selftest", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{
                             "База: " + path,
                             "ЛЕНТА: пар баркод→GTIN 3, из них с ≥3 уникальных КИЗ: 1",
                             "АРХИВ: пар баркод→GTIN 2, из них с ≥3 уникальных КИЗ: 1",
                             "  ⚠ баркод " + a + ": GTIN делится с другими баркодами: " + g1 + " → " + b,
                             "",
                             "СЛИЯНИЕ: строк 3, валидных 1",
                             "",
                             kHeader,
                             // A GTIN text longer than its column pushes the rest along instead of being cut.
                             a + " " + g2 + ", " + g1 + "      4  архив, лента  валидно",
                             b + std::string(29, ' ') + "     1" + std::string(16, ' ') +
                                 "мало данных | не прошли: " + g1 + " (1)",
                             c + std::string(29, ' ') + "     2" + std::string(16, ' ') +
                                 "мало данных | не прошли: " + g3 + " (2)",
                             "",
                             kRuleOk,
                             kGtinOk,
                             "",
                             "ВЫБОР GTIN: баркодов с несколькими кодами 1",
                             "  " + a + ": по умолчанию " + g2 + " (4, архив) | далее " + g1 + " (3, лента)",
                             kOrderOk,
                         }));
}

TEST(SelfTestProcess, SelfTestListsTheFirstFortyRowsButChecksAll) {
    std::vector<std::string> barcodes;
    std::vector<Mark> marks;
    // Barcodes are built from 4600000001 plus 10 to 54, twelve digits each, so all 45 are distinct
    // and in ascending order once barcodes is filled from the front.
    for (int i = 44; i >= 0; --i) {  // written highest first: the listing follows barcode order
        const std::string bc = Barcode("4600000001" + std::to_string(10 + i));
        std::string gtin = GtinOf(bc);
        // Row 42 gets its GTIN's last digit shifted by one (9 wraps to 0), which breaks the check
        // digit on a row that falls beyond the first forty listed.
        if (i == 42) gtin.back() = gtin.back() == '9' ? '0' : static_cast<char>(gtin.back() + 1);
        barcodes.insert(barcodes.begin(), bc);
        const auto part = Codes("feed", bc, gtin, 3);
        marks.insert(marks.end(), part.begin(), part.end());
    }
    test::TempDir dir;
    const std::string path = dir / "fbs_kiz.db";
    MakeDatabase(path, marks);

    const ProcessResult r = RunHollowmere({"--selftest", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;  // a broken check digit is only reported
    const std::vector<std::string> lines = r.Lines();
    const auto header = std::find(lines.begin(), lines.end(), kHeader);
    ASSERT_NE(header, lines.end());
    const auto blank = std::find(header, lines.end(), "");
    // Exactly forty listing rows sit between the header and the next blank line, although 45
    // exist.
    ASSERT_EQ(blank - header - 1, 40);
    // The first 13 characters of a listing row are its barcode, so rows 1 and 40 must be the
    // lowest and the fortieth barcode.
    EXPECT_EQ(header[1].substr(0, 13), barcodes[0]);
    EXPECT_EQ(header[40].substr(0, 13), barcodes[39]);
    // All 45 rows are merged and valid, each with three codes, the broken one included.
    EXPECT_THAT(lines, Contains("СЛИЯНИЕ: строк 45, валидных 45"));
    EXPECT_THAT(lines, Contains("ПРОВЕРКА GTIN: битых 1"));  // found on a row that is not listed
}

// A table that could not be read is a failed check, whatever the rules say of what was read.
TEST(SelfTestProcess, SelfTestFailsOnATableItCouldNotRead) {
    // The archive alone holds three codes of the pair, so the rule passes on whatever can still be
    // read even when the feed is lost; the feed holds another 300.
    const std::string a = Barcode("460000000000");
    std::vector<Mark> marks = Codes("archive", a, GtinOf(a), 3);
    for (int i = 0; i < 300; ++i)
        marks.push_back({"feed", a, GtinOf(a), "f" + std::to_string(i), "2024-10-01"});
    const struct {
        const char* name;
        std::function<void(const std::string& path)> damage;
        std::vector<std::string> unread;  // the report lines of the tables, in order
        const char* verdict;
    } cases[] = {
        {"a page of the feed's rows damaged",
         [](const std::string& p) { test::DamageRowsOf(p, "feed"); },
         {"  [feed] не прочитано: database disk image is malformed"},
         "ПРОВЕРКА ЧТЕНИЯ: ОШИБКА, не прочитано таблиц 1 (feed)"},
        {"cut in half",
         [](const std::string& p) { test::CutInHalf(p); },
         {"  [feed] не прочитано: database disk image is malformed",
          "  [archive] не прочитано: database disk image is malformed"},
         "ПРОВЕРКА ЧТЕНИЯ: ОШИБКА, не прочитано таблиц 2 (feed, archive)"},
        {"its start overwritten",
         [](const std::string& p) { test::OverwriteStart(p); },
         {"  [feed] не прочитано: file is not a database",
          "  [archive] не прочитано: file is not a database"},
         "ПРОВЕРКА ЧТЕНИЯ: ОШИБКА, не прочитано таблиц 2 (feed, archive)"},
        {"not a database at all",
         [](const std::string& p) { test::WriteFile(p, "просто текст\n"); },
         {"  [feed] не прочитано: file is not a database",
          "  [archive] не прочитано: file is not a database"},
         "ПРОВЕРКА ЧТЕНИЯ: ОШИБКА, не прочитано таблиц 2 (feed, archive)"},
    };
    // Each case damages its own fresh copy; the lines right after the "База:" line must name the
    // unread tables in feed, archive order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir / "fbs_kiz.db";
        MakeDatabase(path, marks);
        c.damage(path);
        const ProcessResult r = RunHollowmere({"--selftest", path});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::vector<std::string> lines = r.Lines();
        ASSERT_GE(lines.size(), 1 + c.unread.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1,
                                           lines.begin() + 1 + static_cast<std::ptrdiff_t>(c.unread.size())),
                  c.unread);
        // The verdict stands with the others, before the rule's, which holds only for what was read.
        const auto verdict = std::find(lines.begin(), lines.end(), c.verdict);
        // The reading verdict must be followed directly by the rule verdict.
        ASSERT_NE(verdict, lines.end()) << r.out;
        ASSERT_NE(verdict + 1, lines.end());
        EXPECT_EQ(verdict[1], kRuleOk);
    }
}

// Another program's lock outlasts the reader's wait of five seconds on each table (real seconds: the
// database library waits them).
TEST(SelfTestProcess, SelfTestFailsOnALockedDatabase) {
    test::TempDir dir;
    const std::string path = dir / "fbs_kiz.db";
    MakeDatabase(path, {});
    // The transaction is never committed, so the lock lasts as long as holder, that is, until the
    // end of the test.
    SQLite::Database holder(path, SQLite::OPEN_READWRITE);
    // Held in the journal's exclusive mode, the file takes no reader beside its writer.
    holder.exec(
        "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO feed (metka, kiz) VALUES (1, '');");
    // Both tables fail to read, so the run takes at least the two waits, about ten seconds.
    const ProcessResult r = RunHollowmere({"--selftest", path});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::vector<std::string> lines = r.Lines();
    EXPECT_THAT(lines, Contains("  [feed] не прочитано: database is locked"));
    EXPECT_THAT(lines, Contains("  [archive] не прочитано: database is locked"));
    EXPECT_THAT(lines, Contains("ПРОВЕРКА ЧТЕНИЯ: ОШИБКА, не прочитано таблиц 2 (feed, archive)"));
}

// One --excise case: the file's content, the expected exit code, and for exit 0 the whole report
// line, otherwise the start of the single error line.
struct ExciseCase {
    const char* name;
    std::string content;
    int exitCode;
    std::string expected;  // the report line, or the start of the error line
};

// Names the case in the test output instead of printing its whole JSON content.
void PrintTo(const ExciseCase& c, std::ostream* os) {
    *os << c.name;
}

class ExciseReports : public testing::TestWithParam<ExciseCase> {};

// One report line; `around` is written on both sides of the barcode, which the check trims.
std::string ExciseLine(const std::string& barcode, const std::string& serial, const std::string& nmId,
                       const std::string& around = "") {
    // nm_id goes in as raw JSON text, so callers choose a number, a quoted string or null; the
    // code text is built the same way as in MakeDatabase.
    return R"({"barcode":")" + around + barcode + around + R"(","excise_short":"01)" + GtinOf(barcode) +
           "21" + serial + R"(","nm_id":)" + nmId + "}";
}

// On success there is exactly one line of output and nothing on standard error; on failure
// standard output is empty and standard error holds one line.
TEST_P(ExciseReports, Report) {
    const ExciseCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir / "excise.json";
    test::WriteFile(path, c.content);
    const ProcessResult r = RunHollowmere({"--excise", path});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 0) {
        EXPECT_EQ(r.Lines(), std::vector<std::string>{c.expected});
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, testing::StartsWith(c.expected));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

const std::string kA = Barcode("460000000000"), kB = Barcode("460000000001");

// 32 lines of one pair: a coverage of exactly 3.125, a midpoint for two decimals.
std::string ThirtyTwoLinesOfOnePair() {
    std::string lines;
    // Coverage is pairs divided by report lines: 1 pair over 32 lines is 3.125%, printed as 3.13%.
    // Likewise 2 over 3 is 66.67%, 1 over 4 is 25.00%, and 0 lines give 100.00%.
    for (int i = 0; i < 32; ++i)
        lines += (i ? "," : "") + ExciseLine(kA, "s" + std::to_string(i), "1");
    return R"({"response":{"data":[)" + lines + "]}}";
}

INSTANTIATE_TEST_SUITE_P(
    SelfTestProcess, ExciseReports,
    testing::Values(
        ExciseCase{"ThreeRowsTwoPairs",
                   R"({"response":{"data":[)" + ExciseLine(kA, "x", "1") + "," +
                       ExciseLine(kA, "y", R"("7")") + "," + ExciseLine(kB, "z", "null", " ") + "]}}",
                   0,
                   "ПОСТАВКИ: строк отчёта 3, пар баркод→GTIN 2 (покрытие 66.67%), с ≥3 уникальных КИЗ: 0"},
        ExciseCase{"ConfirmedPairAfterAByteOrderMark",
                   "\xEF\xBB\xBF"
                   R"({"response":{"data":[)" +
                       ExciseLine(kA, "x", "1") + "," + ExciseLine(kA, "y", "1") + "," +
                       ExciseLine(kA, "z", "1") + R"(,{"barcode":null}]}})",
                   0,
                   "ПОСТАВКИ: строк отчёта 4, пар баркод→GTIN 1 (покрытие 25.00%), с ≥3 уникальных КИЗ: 1"},
        ExciseCase{"MidpointRoundsAwayFromZero", ThirtyTwoLinesOfOnePair(), 0,
                   "ПОСТАВКИ: строк отчёта 32, пар баркод→GTIN 1 (покрытие 3.13%), с ≥3 уникальных КИЗ: 1"},
        ExciseCase{"NoRows", R"({"response":{"data":[]}})", 0,
                   "ПОСТАВКИ: строк отчёта 0, пар баркод→GTIN 0 (покрытие 100.00%), с ≥3 уникальных КИЗ: 0"},
        ExciseCase{"DataNotAnArray", R"({"response":{"data":{}}})", 0,
                   "ПОСТАВКИ: строк отчёта 0, пар баркод→GTIN 0 (покрытие 100.00%), с ≥3 уникальных КИЗ: 0"},
        ExciseCase{"NoResponse", R"({"error":true})", 0,
                   "ПОСТАВКИ: строк отчёта 0, пар баркод→GTIN 0 (покрытие 100.00%), с ≥3 уникальных КИЗ: 0"},
        ExciseCase{"NotJson", R"({"response":)", 3, "JsonError: "},
        ExciseCase{"RootNotAnObject", R"([1,2])", 3, "JsonError: "},
        ExciseCase{"ResponseNotAnObject", R"({"response":"busy"})", 3, "JsonError: "},
        ExciseCase{"BarcodeANumber", R"({"response":{"data":[{"barcode":4600000000008}]}})", 3,
                   "JsonError: "},
        ExciseCase{"LineNotAnObject", R"({"response":{"data":[7]}})", 3, "JsonError: "},
        ExciseCase{"CardIdNotWhole", R"({"response":{"data":[{"nm_id":1.5}]}})", 3, "FormatError: "}),
    [](const testing::TestParamInfo<ExciseCase>& tested) { return std::string(tested.param.name); });

// Unlike --selftest, a missing report file prints only the not-found line, with no path line
// before it, and exits with 2.
TEST(SelfTestProcess, ExciseOnAMissingFile) {
    test::TempDir dir;
    const ProcessResult r = RunHollowmere({"--excise", dir / "absent.json"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.Lines(), std::vector<std::string>{"ФАЙЛ НЕ НАЙДЕН"});
}

TEST(SelfTestProcess, DbTestPassesAndLeavesNoFolder) {
    test::TempDir tmp;  // the check's temporary folder goes below this one
    // The extra arguments "x" and "y" must not change the outcome.
    const ProcessResult r = RunHollowmere({"--dbtest", "x", "y"}, {{"TMPDIR", tmp.path().string()}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = r.Lines();
    for (const char* line : {"ПРОВЕРКА КИЗ: ок (криптохвост и GS отрезаны, остался голый КИ)",
                             "  запись 1: добавлено", "  запись 2: добавлено", "  запись 3: добавлено",
                             "ПРОВЕРКА ДУБЛЯ: ок (повторная метка не задвоилась)",
                             "ПРОВЕРКА КРУГА: ок (прочитано пар: 1, подтверждений: 3)",
                             "ПРОВЕРКА ПРАВИЛА: ок (пара прошла ≥3: подтверждений 3)"})
        EXPECT_THAT(lines, Contains(line));
    ASSERT_FALSE(lines.empty());
    // The first line shows the code as received, with the group separator written as "<GS>" before
    // 91.
    EXPECT_THAT(lines[0], testing::StartsWith("КИЗ из WB:  01"));
    EXPECT_THAT(lines[0], HasSubstr("<GS>91"));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(SelfTestProcess, FailureEscapingACheckIsOneLineAndExitCodeThree) {
    // A temporary folder in which nothing can be created, which the failure's message quotes; on Linux
    // under a name with a line break, which the entry turns into a blank.
    test::TempDir tmp;
    const std::filesystem::path unwritable = test::FolderTakingNoFolders(tmp.path());
    const std::string folder = FileIo::PathText(unwritable);
    // The first check still runs and prints its verdict; the failure that escapes afterwards gives
    // exit code 3.
    const ProcessResult r = RunHollowmere({"--dbtest"}, {{"TMPDIR", folder}});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_THAT(r.Lines(), Contains("ПРОВЕРКА КИЗ: ок (криптохвост и GS отрезаны, остался голый КИ)"));
    std::string quoted = folder;
    std::replace(quoted.begin(), quoted.end(), '\n', ' ');
    // Standard error must be exactly one "Type: message" line, and it must quote the folder's
    // name.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("[A-Za-z]+: [^\n]+\n"))) << r.err;
    EXPECT_THAT(r.err, HasSubstr(quoted));
}

struct DispatchCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopStarts : public testing::TestWithParam<DispatchCase> {};

TEST_P(DesktopStarts, WhenNoSwitchMatches) {
    ExpectDesktopPath(RunDesktop(GetParam().args));
}

// The program stays on the desktop path unless a known switch is the first argument exactly as
// written: same case, nothing before or after it, and followed by its path when it needs one.
INSTANTIATE_TEST_SUITE_P(
    SelfTestProcess, DesktopStarts,
    testing::Values(DispatchCase{"NoArgument", {}}, DispatchCase{"SelfTestWithoutPath", {"--selftest"}},
                    DispatchCase{"ExciseWithoutPath", {"--excise"}}, DispatchCase{"Capitals", {"--DBTEST"}},
                    DispatchCase{"LeadingBlank", {" --dbtest"}}, DispatchCase{"CutShort", {"--db"}},
                    DispatchCase{"ValueForm", {"--dbtest=1"}},
                    DispatchCase{"SwitchSecond", {"x", "--dbtest"}}),
    [](const testing::TestParamInfo<DispatchCase>& tested) { return std::string(tested.param.name); });

}  // namespace
