/*
 * Runs the program with --cabtest as a child process and points its temporary, data and config
 * folders into one scratch directory. It then checks the exit code and the exact five output
 * lines. Afterwards the temporary folder must be empty, and neither the data nor the config folder
 * may exist.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

TEST(CabTestProcess, PrintsTheThreeVerdictsAndLeavesNothingBehind) {
    hm::test::TempDir root;
    const fs::path temp = root.path() / "tmp";
    const fs::path data = root.path() / "data";
    const fs::path config = root.path() / "config";
    fs::create_directories(temp);
    // Only the temporary folder is created beforehand. Data and config start out absent, so the
    // later existence checks show that the run never created them.
    const auto r = hm::test::RunHollowmere(
        {"--cabtest", "ignored"},
        {{"TMPDIR", temp.string()}, {"XDG_DATA_HOME", data.string()}, {"XDG_CONFIG_HOME", config.string()}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{
                             "создано кабинетов: 2",
                             "после удаления: 1 (ждём 1)",
                             "ПРОВЕРКА УДАЛЕНИЯ: ок (кабинет ушёл из списка)",
                             "ПРОВЕРКА ДАННЫХ: ок (папка данных удалена)",
                             "ПРОВЕРКА ПЕРЕНОСА: ок (данные переехали на новый id)",
                         }));
    // The scratch folder is gone and the user's own folders (data and key) were never touched.
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(config));
}
