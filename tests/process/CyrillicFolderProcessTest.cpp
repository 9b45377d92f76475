// The self-test switches for a user whose profile, temporary folder and arguments carry Cyrillic names: on
// Windows every path must travel as UTF-8 or UTF-16, never through the ANSI code page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/FileIo.h"
#include "storage/HmDb.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using hm::FileIo::PathFromUtf8;
using hm::FileIo::PathText;
using hm::test::ProcessResult;
using hm::test::RunHollowmere;
using testing::Contains;

namespace {

// The user's folders below one named as a Russian profile is.
struct CyrillicProfile {
    hm::test::TempDir root;
    fs::path home = root.path() / PathFromUtf8("Продавец Иванов");
    fs::path temp = home / PathFromUtf8("Временные");
    fs::path data = home / PathFromUtf8("Данные");
    fs::path config = home / PathFromUtf8("Настройки");

    CyrillicProfile() { fs::create_directories(temp); }
    std::map<std::string, std::string> Env() const {
        return {{"TMPDIR", PathText(temp)},
                {"XDG_DATA_HOME", PathText(data)},
                {"XDG_CONFIG_HOME", PathText(config)}};
    }
};

struct SwitchCase {
    const char* name;
    std::vector<std::string> args;
    const char* verdict;  // a line the check prints when it passed
};

std::ostream& operator<<(std::ostream& os, const SwitchCase& c) {
    return os << c.name;
}

class CyrillicFolders : public testing::TestWithParam<SwitchCase> {};

TEST_P(CyrillicFolders, TheCheckPassesAndLeavesNoScratchBehind) {
    CyrillicProfile profile;
    const ProcessResult r = RunHollowmere(GetParam().args, profile.Env());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.Lines(), Contains(GetParam().verdict)) << r.out;
    EXPECT_TRUE(fs::is_empty(profile.temp)) << "the check's scratch folder must be gone";
    // Nothing appeared beside the profile under a name mangled by a code page.
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(profile.root.path()))
        names.push_back(PathText(e.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"Продавец Иванов"});
}

INSTANTIATE_TEST_SUITE_P(
    SelfTests, CyrillicFolders,
    testing::Values(SwitchCase{"DbTest", {"--dbtest"}, "ПРОВЕРКА ДУБЛЯ: ок (повторная метка не задвоилась)"},
                    SwitchCase{
                        "CabTest", {"--cabtest"}, "ПРОВЕРКА ПЕРЕНОСА: ок (данные переехали на новый id)"},
                    SwitchCase{"FindCache", {"--findcache"}, "ПРОВЕРКА ОТМЕТКИ: ок (галочка сохранилась)"},
                    SwitchCase{"LinkTest", {"--linktest"}, "ГАЛОЧКА СНЯТА САМА: ок"},
                    SwitchCase{"GroupTest", {"--grouptest"}, "СОСЕД С ПРОБЕЛОМ В АРТИКУЛЕ: ок"},
                    SwitchCase{"CharTest", {"--chartest"}, "ПРОВЕРКА ТИПОВ: ок (сверено 3)"}),
    [](const testing::TestParamInfo<SwitchCase>& tested) { return tested.param.name; });

// A database and a card file whose paths arrive as Cyrillic arguments are found and named back intact.
TEST(CyrillicFolders, ArgumentsNamingFilesInACyrillicFolder) {
    CyrillicProfile profile;
    const fs::path folder = profile.home / PathFromUtf8("Отчёты «WB»");
    fs::create_directories(folder);

    const fs::path db = folder / PathFromUtf8("метки.db");
    hm::HmDb::Open(db);
    ProcessResult r = RunHollowmere({"--selftest", PathText(db)}, profile.Env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(r.Lines().empty());
    EXPECT_EQ(r.Lines().front(), "База: " + PathText(db));

    const fs::path card = folder / PathFromUtf8("карточка.json");
    hm::test::WriteFile(card, R"({"nmID":5,"vendorCode":"Артикул 7 ","kizMarked":false,"imtID":9,
        "sizes":[{"chrtID":6,"techSize":"S","wbSize":"","skus":["2000000000022"]}],
        "characteristics":[{"id":7,"name":"Длина","value":42}]})");
    r = RunHollowmere({"--chartest", PathText(card)}, profile.Env());
    ASSERT_FALSE(r.Lines().empty()) << r.err;
    EXPECT_EQ(r.Lines().front(), "Карточка из файла: " + PathText(card));
    // The vendor code's trimmed space is written to the operation log in the Cyrillic data folder.
    const fs::path log = profile.data / "Hollowmere" / "update.log";
    ASSERT_TRUE(fs::exists(log));
    EXPECT_THAT(hm::test::ReadFile(log), testing::HasSubstr("«Артикул 7 »"));
}

}  // namespace
