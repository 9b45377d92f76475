// The operation log: the line form, the 1 MiB restart, failures that lose only the line, and whole lines
// from concurrent writers.
#include <gtest/gtest.h>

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

TEST_F(HmLogTest, RestartsOnlyWhenLargerThanOneMebibyte) {
    std::filesystem::create_directories(DataDir());
    const struct {
        std::size_t size;
        bool kept;
    } cases[] = {{1'048'575, true}, {1'048'576, true}, {1'048'577, false}};
    for (const auto& c : cases) {
        const std::string old(c.size, 'x');
        WriteFile(HmLog::Path(), old);
        HmLog::Write("next");
        const std::string line = std::string(kStamp) + "next\r\n";
        EXPECT_EQ(ReadFile(HmLog::Path()), c.kept ? old + line : line) << c.size;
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
