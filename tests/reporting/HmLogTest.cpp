// The operation log: the line form, the 1 MiB restart with its one copy, failures that lose only the line
// and are counted, and whole lines from concurrent writers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "reporting/ReportingFixture.h"
#include "support/Process.h"
#include "support/StdRegex.h"

namespace hm::test {
namespace {

class HmLogTest : public ReportingTest {
protected:
    void SetUp() override {
        ReportingTest::SetUp();
        // The stamp is local time; pin the zone so the expected text is known.
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        SetEnv("TZ", "UTC");
        tzset();
    }
    void TearDown() override {
        if (savedTz_)
            SetEnv("TZ", *savedTz_);
        else
            UnsetEnv("TZ");
        tzset();
        ReportingTest::TearDown();
    }

    std::optional<std::string> savedTz_;
};

// The virtual clock starts at 2026-01-01 00:00:00 UTC.
constexpr const char* kStamp = "01.01.2026 00:00:00 ";

TEST_F(HmLogTest, LinesAreStampedAndEndWithCrLf) {
    EXPECT_EQ(HmLog::Path(), DataDir() / "update.log");
    EXPECT_FALSE(std::filesystem::exists(DataDir()));
    HmLog::Write("первая");
    clock->Advance(std::chrono::hours(37) + std::chrono::minutes(4) + std::chrono::seconds(5));
    HmLog::Write("две\nстроки");
    HmLog::Write("");
    EXPECT_EQ(ReadFile(HmLog::Path()), std::string(kStamp) + "первая\r\n" +
                                           "02.01.2026 13:04:05 две\nстроки\r\n" +
                                           "02.01.2026 13:04:05 \r\n");
}

TEST_F(HmLogTest, RestartsOnlyWhenLargerThanOneMebibyteAndKeepsTheFullFileOnce) {
    std::filesystem::create_directories(DataDir());
    const std::filesystem::path kept = DataDir() / "update.log.1";
    const struct {
        std::size_t size;
        bool restarted;
    } cases[] = {{1'048'575, false}, {1'048'576, false}, {1'048'577, true}};
    for (const auto& c : cases) {
        const std::string old(c.size, 'x');
        WriteFile(HmLog::Path(), old);
        // The copy a run before left: only a restart replaces it.
        WriteFile(kept, "прошлый запуск\r\n");
        const std::uint64_t lost = HmLog::Lost().lines;
        HmLog::Write("next");
        const std::string line = std::string(kStamp) + "next\r\n";
        EXPECT_EQ(ReadFile(HmLog::Path()), c.restarted ? line : old + line) << c.size;
        EXPECT_EQ(ReadFile(kept), c.restarted ? old : "прошлый запуск\r\n") << c.size;
        EXPECT_EQ(HmLog::Lost().lines, lost) << c.size;
    }
}

// The copy's place taken by a folder: the log cannot restart without losing its content, so it grows on.
TEST_F(HmLogTest, ALogWhoseCopyCannotBeKeptGrowsOnRatherThanLosingItsLines) {
    const std::filesystem::path kept = DataDir() / "update.log.1";
    std::filesystem::create_directories(kept);
    WriteFile(kept / "inside", "x");
    const std::string old(1'048'577, 'x');
    WriteFile(HmLog::Path(), old);
    const std::uint64_t lost = HmLog::Lost().lines;
    HmLog::Write("next");
    EXPECT_EQ(ReadFile(HmLog::Path()), old + kStamp + "next\r\n");
    EXPECT_EQ(ReadFile(kept / "inside"), "x");
    EXPECT_EQ(HmLog::Lost().lines, lost);
}

// Each obstacle fails the write for real, also for root: no permission bits are involved.
TEST_F(HmLogTest, ALostLineIsCountedWithItsCause) {
    struct Case {
        const char* name;
        void (*block)(const std::filesystem::path& data);
        std::string cause;
    };
    std::vector<Case> cases = {
        {"a folder where the file should be",
         [](const std::filesystem::path& data) { std::filesystem::create_directories(data / "update.log"); },
         "на месте файла — папка"},
        {"a file where the data folder should be",
         [](const std::filesystem::path& data) { WriteFile(data, "x"); }, "часть пути — не папка, а файл"},
    };
    // The system's always-full device: every write to it ends as on a full disk.
    if (std::filesystem::exists("/dev/full"))
        cases.push_back({"a full disk",
                         [](const std::filesystem::path& data) {
                             std::filesystem::create_directories(data);
                             std::filesystem::create_symlink("/dev/full", data / "update.log");
                         },
                         "на диске нет места"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(DataDir());
        c.block(DataDir());
        const std::uint64_t lost = HmLog::Lost().lines;
        HmLog::Write("первая");
        HmLog::Write("вторая");
        EXPECT_EQ(HmLog::Lost().lines, lost + 2);
        EXPECT_EQ(HmLog::Lost().lastCause, c.cause);

        // Once the way is clear again, lines reach the file and the count stays.
        std::filesystem::remove_all(DataDir());
        HmLog::Write("третья");
        EXPECT_EQ(ReadFile(HmLog::Path()), std::string(kStamp) + "третья\r\n");
        EXPECT_EQ(HmLog::Lost().lines, lost + 2);
    }
}

TEST_F(HmLogTest, AFailedWriteStillReachesTelemetry) {
    // A folder where the file should be: the append cannot open it.
    std::filesystem::create_directories(HmLog::Path());
    HmLog::Write("Ошибка: диск недоступен");
    EXPECT_TRUE(std::filesystem::is_directory(HmLog::Path()));
    const auto q = HmTelemetry::Queue();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].level, "error");
    EXPECT_EQ(q[0].text, "Ошибка: диск недоступен");
}

TEST_F(HmLogTest, ConcurrentWritersGiveWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                HmLog::Write("writer " + std::to_string(t) + " line " + std::to_string(i) +
                             std::string(100, '.'));
        });
    for (auto& w : writers)
        w.join();

    const std::string content = ReadFile(HmLog::Path());
    const std::regex form(R"(01\.01\.2026 00:00:00 writer (\d) line (\d+)\.{100})");
    std::set<std::string> seen;
    std::size_t start = 0;
    for (std::size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = content.substr(start, end - start);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        seen.insert(m[1].str() + "/" + m[2].str());
    }
    EXPECT_EQ(start, content.size());
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace hm::test
