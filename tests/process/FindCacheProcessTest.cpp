/*
 * Runs the built program with "--findcache" and then "--linktest", each inside a Sandbox of two
 * fresh folders, and compares its output lines with the expected verdicts. Sandbox::Env hands the
 * child both folders as TMPDIR and XDG_DATA_HOME, so anything a check writes lands where the test
 * can see it. RunHollowmere returns only after the process has ended with an exit code, so
 * LeftNothing is called once the child is gone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/StdRegex.h"
#include "support/TempDir.h"

namespace hm {
namespace {

using Lines = std::vector<std::string>;

// The checks run with their own temporary and data folders, so the test sees exactly what they leave.
struct Sandbox {
    test::TempDir tmp;
    test::TempDir data;
    std::map<std::string, std::string> Env() const {
        // Only the temporary and data folders are redirected; the paths go over as string(), not
        // through FileIo::PathText.
        return {{"TMPDIR", tmp.path().string()}, {"XDG_DATA_HOME", data.path().string()}};
    }
    // Both folders must be empty; a single file or subfolder left in either one makes the sandbox
    // count as used.
    bool LeftNothing() const {
        return std::filesystem::is_empty(tmp.path()) && std::filesystem::is_empty(data.path());
    }
};

TEST(FindCacheProcess, SavesRestoresAndChecksTheRowRules) {
    Sandbox box;
    // The extra argument after the switch must leave the result unchanged: the lines below are the
    // check's full expected output.
    const test::ProcessResult r = test::RunHollowmere({"--findcache", "ignored"}, box.Env());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    Lines lines = r.Lines();
    // Exactly eight lines: one read summary whose timestamp differs on each run, then seven fixed
    // verdicts.
    ASSERT_EQ(lines.size(), 8u) << r.out;
    // The cache time changes from run to run, so this line is matched by a dd.mm.yyyy hh:mm
    // pattern and then erased, and the remaining seven are compared as one list.
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(R"(прочитано строк: 1 \(ждём 1\), кэш от \d\d\.\d\d\.\d{4} \d\d:\d\d)")))
        << lines[0];
    lines.erase(lines.begin());
    EXPECT_EQ(lines, (Lines{
                         "ПРОВЕРКА СТРОК: ок",
                         "ПРОВЕРКА ВЫБОРА: ок (восстановлен выбранный GTIN, не первый)",
                         "ПРОВЕРКА ОТМЕТКИ: ок (галочка сохранилась)",
                         "ПРОВЕРКА ВАРИАНТОВ: ок (оба GTIN на месте)",
                         "БЕЗ GTIN отметить нельзя: ок",
                         "GTIN УЖЕ В КАРТОЧКЕ: отметить нельзя ок, подсветка серая ок",
                         "НЕСКОЛЬКО GTIN: требует подтверждения и красный — ок",
                     }));
    // Checked after exit, so both the check's own scratch folder and anything it might have
    // written to the data folder count.
    EXPECT_TRUE(box.LeftNothing()) << "the check's temporary folder must be gone and the real data untouched";
}

TEST(FindCacheProcess, LinkCheckPrintsEveryVerdict) {
    Sandbox box;
    const test::ProcessResult r = test::RunHollowmere({"--linktest"}, box.Env());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // All 22 lines are compared in order, ending with the summary line, so an added, missing or
    // reordered verdict fails the test.
    EXPECT_EQ(r.Lines(),
              (Lines{
                  "КОД НА ДВУХ КАРТОЧКАХ: помечено 2 (ждём 2) — ок",
                  "ГАЛОЧКА СНЯТА САМА: ок",
                  "ОСОЗНАННО ОТМЕТИТЬ МОЖНО (через модалку): ок",
                  "ОТМЕТКА ЧЕЛОВЕКА ПЕРЕЖИВАЕТ ПЕРЕСЧЁТ: ок",
                  "ПОДСВЕТКА ЖЁЛТАЯ: ок",
                  "ВИДЕН ЧУЖОЙ ШК: a→[2000000001029] b→[2000000001012] — ок",
                  "ВИДНА ЧУЖАЯ КАРТОЧКА: a→[200] (ждём 200) — ок",
                  "ПОДСКАЗКА НЕ ЗАДВАИВАЕТСЯ: ок",
                  "ОДИН КОД НА ДВУХ РАЗМЕРАХ ОДНОЙ КАРТОЧКИ: помечено 2 (ждём 2, галочки сняты) — ок",
                  "РАЗМЕРЫ ОДНОЙ КАРТОЧКИ — ОСОЗНАННО ОТМЕТИТЬ МОЖНО: ок",
                  "БЕЗ ШК НЕ ОБВИНЯЕМ: помечено 0 (ждём 0) — ок",
                  "НАЖАТИЕ: подсвечено 2 (ждём 2) — ок",
                  "ПОВТОРНОЕ НАЖАТИЕ СНИМАЕТ: подсвечено 0 (ждём 0) — ок",
                  "ПЕРЕКЛЮЧЕНИЕ НА ДРУГУЮ СВЯЗКУ: подсвечено 1 (ждём 1) — ок",
                  "БЕЗ GTIN: подсветка снята — ок",
                  "СПРЯТАННЫЙ КОД: подсвечено 3 (ждём 3, включая красную) — ок",
                  "ЗНАК «КОД В СПИСКЕ»: красная=True простая=False — ок",
                  "ПОИСК ПО ВСЕМ ВАРИАНТАМ: ок",
                  "ПОВТОР ПО СИНЕЙ СНИМАЕТ: подсветлено 0 (ждём 0) — ок",
                  "ЗНАК СНИМАЕТСЯ САМ при выборе кода: было=True стало=False — ок",
                  "ЗНАК ВОЗВРАЩАЕТСЯ при возврате кода: ок",
                  "СВЯЗКА: ВСЕ ПРОВЕРКИ ОК",
              }));
    // Even with a writable data folder, both sandbox folders must still be empty afterwards.
    EXPECT_TRUE(box.LeftNothing()) << "the link check writes no files";
}

}  // namespace
}  // namespace hm
