// Capture into the queue and its file: the log word rule, the repeat drop, the bounds, the reload on a
// new seller id and the failures that must stay silent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/SecretMask.h"
#include "common/Text.h"
#include "reporting/HmTelemetry.h"
#include "reporting/HmTelemetryJson.h"
#include "reporting/ReportingFixture.h"

namespace hm::test {
namespace {

using namespace std::chrono_literals;

class TelemetryQueueTest : public ReportingTest {
protected:
    std::vector<std::string> FileLines() {
        std::vector<std::string> lines;
        std::string content = ReadFile(HmTelemetry::PendingPath());
        std::size_t start = 0;
        for (std::size_t i; (i = content.find('\n', start)) != std::string::npos; start = i + 1)
            lines.push_back(content.substr(start, i - start));
        EXPECT_EQ(start, content.size()) << "every line ends with LF";
        return lines;
    }
};

TEST_F(TelemetryQueueTest, LogWordsDecideTheLevel) {
    const struct {
        const char* message;
        const char* level;  // nullptr: ignored
    } cases[] = {
        {"Ошибка: integration-marker-7c1d", "error"},
        {"не удалось прочитать", "error"},
        {"карточка отклонён", "error"},
        {"Сбой сети", "error"},
        {"WB ответил 429, жду", "warn"},
        {"таймаут запроса", "warn"},
        {"предупреждение", "warn"},
        {"ошибка и 429", "error"},
        {"integration-marker-quiet-4b2e", nullptr},
        {"ОШИБКА заглавными", nullptr},  // the search is case-sensitive
        {"   \t", nullptr},
    };
    std::size_t expected = 0;
    for (const auto& c : cases) {
        HmTelemetry::CaptureFromLog(c.message);
        if (c.level) ++expected;
        ASSERT_EQ(HmTelemetry::Queue().size(), expected) << c.message;
        if (!c.level) continue;
        const HmTelemetryEntry e = HmTelemetry::Queue().back();
        EXPECT_EQ(e.level, c.level);
        EXPECT_EQ(e.kind, c.level);
        EXPECT_EQ(e.stage, "");
        EXPECT_EQ(e.text, c.message);
    }
}

TEST_F(TelemetryQueueTest, EntryCarriesVersionOsAndTimeAndGoesToTheFile) {
    clock->Advance(123ms);
    HmTelemetry::Error("сбой поиска", "exception", "Найти");
    const auto q = HmTelemetry::Queue();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].ts, 1767225600.123);
    EXPECT_EQ(q[0].level, "error");
    EXPECT_EQ(q[0].ver, "1.0.15");
    EXPECT_FALSE(q[0].os.empty());
    EXPECT_EQ(q[0].stage, "Найти");
    EXPECT_EQ(q[0].kind, "exception");
    EXPECT_EQ(FileLines(), std::vector<std::string>{HmTelemetryJson::WriteHmTelemetryEntry(q[0])});

    HmTelemetry::Summary("итог", "find", "Найти");
    EXPECT_EQ(HmTelemetry::Queue().back().level, "summary");
    EXPECT_EQ(FileLines().size(), 2u);
}

TEST_F(TelemetryQueueTest, TokensAreMaskedBeforeAnythingIsStored) {
    HmTelemetry::Error("токен aaaaaaaaaa.bbbbbbbbbb.cccccccccc в запросе");
    EXPECT_EQ(HmTelemetry::Queue().back().text, "токен <token> в запросе");
    EXPECT_EQ(ReadFile(HmTelemetry::PendingPath()).find("aaaaaaaaaa"), std::string::npos);
}

TEST_F(TelemetryQueueTest, TextIsCutTo2000Utf16Units) {
    HmTelemetry::Error(std::string(2001, 'a'));
    EXPECT_EQ(HmTelemetry::Queue().back().text, std::string(2000, 'a'));
    // A character beyond the basic plane that would straddle the cut is left out whole.
    HmTelemetry::Error(std::string(1999, 'b') + "\xF0\x9F\x98\x80");
    EXPECT_EQ(HmTelemetry::Queue().back().text, std::string(1999, 'b'));
    HmTelemetry::Error("   ");
    EXPECT_EQ(HmTelemetry::Queue().size(), 2u);
}

TEST_F(TelemetryQueueTest, RepeatWithinThreeSecondsIsDropped) {
    CaptureMany(1, "A");
    CaptureMany(1, "A");
    CaptureMany(1, "A");
    EXPECT_EQ(HmTelemetry::Queue().size(), 1u);

    HmTelemetry::ResetForTests();
    for (const char* t : {"A", "B", "A"})
        HmTelemetry::Error(t);
    EXPECT_EQ(HmTelemetry::Queue().size(), 3u);

    // Same text at another level or kind is another key.
    HmTelemetry::Capture("warn", "A");
    EXPECT_EQ(HmTelemetry::Queue().size(), 4u);

    // Once a second for six seconds: the drop does not refresh the time, so every third second passes.
    HmTelemetry::ResetForTests();
    for (int s = 0; s <= 6; ++s) {
        HmTelemetry::Error("every second");
        clock->Advance(1s);
    }
    EXPECT_EQ(HmTelemetry::Queue().size(), 3u);
}

TEST_F(TelemetryQueueTest, QueueKeepsTheNewest3000WhileTheFileKeepsEveryLine) {
    CaptureMany(3001);
    const auto q = HmTelemetry::Queue();
    ASSERT_EQ(q.size(), 3000u);
    EXPECT_EQ(q.front().text, "e1");
    EXPECT_EQ(q.back().text, "e3000");
    EXPECT_EQ(FileLines().size(), 3001u);

    // A reload keeps only the newest 3000 of the file's lines.
    HmTelemetry::Configure("sid-a");
    EXPECT_EQ(HmTelemetry::Queue().front().text, "e1");
    EXPECT_EQ(HmTelemetry::Queue().size(), 3000u);
}

TEST_F(TelemetryQueueTest, ChangingSellerIdReloadsWithoutDuplicates) {
    CaptureMany(2);
    for (const char* sid : {"sid-a", "sid-b", "sid-a", "sid-a"}) {
        HmTelemetry::Configure(sid);
        EXPECT_EQ(Texts(HmTelemetry::Queue()), (std::vector<std::string>{"e0", "e1"})) << sid;
    }
    EXPECT_EQ(HmTelemetry::Sid(), "sid-a");
}

// The reload of a new seller id runs off the caller's thread; a capture made right after it still comes
// after the reloaded entries, in the queue and in the file, once each, and the queue limit counts it.
TEST_F(TelemetryQueueTest, ACaptureRightAfterASellerChangeFollowsTheReloadedQueue) {
    CaptureMany(3000);
    for (const char* sid : {"sid-a", "sid-b"}) {
        HmTelemetry::Configure(sid);
        HmTelemetry::Error(std::string("после смены на ") + sid);
    }
    const auto q = HmTelemetry::Queue();
    ASSERT_EQ(q.size(), 3000u);
    EXPECT_EQ(q.front().text, "e2");
    EXPECT_EQ(q[2997].text, "e2999");
    EXPECT_EQ(q[2998].text, "после смены на sid-a");
    EXPECT_EQ(q.back().text, "после смены на sid-b");
    const std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 3002u);
    EXPECT_EQ(lines.back(), HmTelemetryJson::WriteHmTelemetryEntry(q.back()));

    // Once reloaded, the same seller id again reloads nothing: the queue stays as it is.
    HmTelemetry::Configure("sid-b");
    EXPECT_EQ(HmTelemetry::Queue(), q);
}

TEST_F(TelemetryQueueTest, ReloadSkipsDamagedLinesAndAcceptsABom) {
    HmTelemetryEntry good;
    good.text = "kept";
    const std::string line = HmTelemetryJson::WriteHmTelemetryEntry(good);
    std::filesystem::create_directories(HmTelemetry::PendingPath().parent_path());
    WriteFile(HmTelemetry::PendingPath(),
              "\xEF\xBB\xBF" + line + "\n{broken\n\n   \nnull\n{\"ts\":\"x\"}\n[1]\r\n" + line + "\r\n");
    HmTelemetry::Configure("sid-a");
    EXPECT_EQ(Texts(HmTelemetry::Queue()), (std::vector<std::string>{"kept", "kept"}));
}

// Read as UTF-8 text: a stray byte of another encoding is one U+FFFD, and its entry stays queued.
TEST_F(TelemetryQueueTest, ReloadReadsAStrayByteAsOneCharacter) {
    HmTelemetryEntry entry;
    entry.text = "kept";
    std::string line = HmTelemetryJson::WriteHmTelemetryEntry(entry);
    line.replace(line.find("kept"), 4, "ke\xFFpt");
    std::filesystem::create_directories(HmTelemetry::PendingPath().parent_path());
    WriteFile(HmTelemetry::PendingPath(), line + "\n");
    HmTelemetry::Configure("sid-a");
    EXPECT_EQ(Texts(HmTelemetry::Queue()), std::vector<std::string>{"ke\uFFFDpt"});
}

// A queue written before its texts were masked (an older version, an echoed token) is masked as it is
// loaded, so what it sends holds no token.
TEST_F(TelemetryQueueTest, AReloadedQueueIsMaskedToo) {
    HmTelemetryEntry entry;
    entry.text =
        "HTTP 400: token eyJhbGciOiJIUzI1NiJ9.eyJzaWQiOiJzZWxsZXIifQ.c2lnbmF0dXJlLXBhcnQ is not valid";
    std::filesystem::create_directories(HmTelemetry::PendingPath().parent_path());
    WriteFile(HmTelemetry::PendingPath(), HmTelemetryJson::WriteHmTelemetryEntry(entry) + "\n");
    HmTelemetry::Configure("sid-a");
    EXPECT_EQ(Texts(HmTelemetry::Queue()), std::vector<std::string>{"HTTP 400: token <token> is not valid"});
}

// Every text of a planted or older entry, not only its message, is held to what a capture makes: a
// cabinet's token in its kind or stage, a web token in its level, a three-part run in its os, and fields
// far longer than a capture keeps.
TEST_F(TelemetryQueueTest, EveryFieldOfAReloadedEntryIsMaskedAndCut) {
    const std::string token = "Zm9yLXRoZS1zZWxsZXItb25seS10b2tlbg";  // no web token: known by remembering
    SecretMask::Remember(token);
    HmTelemetryEntry entry;
    entry.level = "eyJhbGciOiJIUzI1NiJ9.eyJzaWQiOiJzZWxsZXIifQ.c2lnbmF0dXJl";
    entry.ver = "1.0.15 " + std::string(30000, 'v');
    entry.os = "Linux aaaaaaaaaa.bbbbbbbbbb.cccccccccc";
    entry.stage = "Найти " + token;
    entry.kind = "exception:" + token.substr(3, 20);
    auto letters = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += "ж";
        return out;
    };
    entry.text = token + letters(3000);
    std::filesystem::create_directories(HmTelemetry::PendingPath().parent_path());
    WriteFile(HmTelemetry::PendingPath(), HmTelemetryJson::WriteHmTelemetryEntry(entry) + "\n");
    HmTelemetry::Configure("sid-a");
    const auto queue = HmTelemetry::Queue();
    ASSERT_EQ(queue.size(), 1u);
    const HmTelemetryEntry& e = queue[0];
    EXPECT_EQ(e.level, "<token>");
    EXPECT_EQ(e.ver, "1.0.15 " + std::string(2000 - 7, 'v'));
    EXPECT_EQ(e.os, "Linux <token>");
    EXPECT_EQ(e.stage, "Найти <token>");
    EXPECT_EQ(e.kind, "exception:<token>");
    EXPECT_EQ(e.text, "<token>" + letters(2000 - 7));
    SecretMask::ForgetAllForTests();
}

// A crash in the middle of an append leaves the file's last line torn: the next entry starts a line of
// its own, so only the torn one is lost.
TEST_F(TelemetryQueueTest, AnAppendAfterATornLineStartsALineOfItsOwn) {
    HmTelemetryEntry kept;
    kept.text = "kept";
    const std::string line = HmTelemetryJson::WriteHmTelemetryEntry(kept);
    const struct {
        const char* what;
        std::string before;
        std::vector<std::string> queued;
    } cases[] = {
        {"torn last line", line + "\n" + line.substr(0, 25), {"kept", "next"}},
        {"whole lines", line + "\n", {"kept", "next"}},
        {"an empty file", "", {"next"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HmTelemetry::ResetForTests();
        std::filesystem::create_directories(HmTelemetry::PendingPath().parent_path());
        WriteFile(HmTelemetry::PendingPath(), c.before);
        HmTelemetry::Capture("error", "next", "test", "тест");
        const std::string after = ReadFile(HmTelemetry::PendingPath());
        EXPECT_TRUE(after.ends_with("\"next\"}\n")) << after;
        EXPECT_EQ(after.find("\n\n"), std::string::npos) << after;
        EXPECT_FALSE(after.starts_with("\n")) << after;
        HmTelemetry::Configure("sid-a");
        EXPECT_EQ(Texts(HmTelemetry::Queue()), c.queued);
    }
}

TEST_F(TelemetryQueueTest, ReloadOfAMissingFileKeepsTheQueue) {
    CaptureMany(1);
    std::filesystem::remove(HmTelemetry::PendingPath());
    HmTelemetry::Configure("sid-a");
    EXPECT_EQ(HmTelemetry::Queue().size(), 1u);
}

TEST_F(TelemetryQueueTest, AppendFailureIsReportedAndTheEntryStaysInMemory) {
    std::filesystem::create_directories(DataDir());
    WriteFile(DataDir() / "telemetry", "a file where the folder should be");
    HmTelemetry::Error("Ошибка без папки");
    EXPECT_EQ(HmTelemetry::Queue().size(), 1u);
    EXPECT_TRUE(StartsWith(HmTelemetry::LastError(), "очередь: IoError: ")) << HmTelemetry::LastError();
}

}  // namespace
}  // namespace hm::test
