// "--logtest" and "--updtest" run as the built program against a stand-in log endpoint and manifest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/StandIn.h"
#include "support/TempDir.h"

using hm::test::ProcessResult;
using hm::test::RunHollowmere;
using hm::test::StandIn;
using hm::test::StandInAnswer;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// The StandIn is destroyed on return, so the returned base URL names an address that nothing
// serves any more; the offline tests rely on connecting there failing.
std::string ClosedPortBase() {
    StandIn gone;
    return gone.BaseUrl();
}

// Each test gets its own tmp folder, and Run points the child's TMPDIR at it.
class LogTestProcess : public ::testing::Test {
protected:
    // The child's temporary folder is ours, so we can see that the check cleans up after itself.
    ProcessResult Run(const std::string& logEndpoint) {
        // The log endpoint is taken from HM_LOG_ENDPOINT, so each test chooses what answers the
        // check's deliveries.
        return RunHollowmere({"--logtest"},
                             {{"HM_LOG_ENDPOINT", logEndpoint}, {"TMPDIR", tmp.path().string()}});
    }
    hm::test::TempDir tmp;
};

const std::vector<std::string> kTailAfterVerdict5 = {
    "ОЧЕРЕДЬ ПОСЛЕ ОТКАЗА: ок (запись осталась, уйдёт позже)",
    "СВЯЗКА ЖУРНАЛ→СЕРВЕР: ок (ошибка из журнала встала в очередь)",
    "ШУМ НЕ УХОДИТ: ок (обычная строка в очередь не попала)",
    "СРАВНЕНИЕ ВЕРСИЙ: ок (текущая 1.0.15)",
    "АДРЕС МАНИФЕСТА: ок (punycode, ASCII)",
};

TEST_F(LogTestProcess, PassesAllTenAgainstAnEndpointRefusingTheZeroSellerId) {
    StandIn standIn;
    // Every POST to /api/log gets 403, so the fifth verdict can report a refusal that it actually
    // saw.
    standIn.SetDefault("POST", "/api/log", StandInAnswer::Status(403, "forbidden"));
    const ProcessResult r = Run(standIn.LogUrl());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto lines = r.Lines();
    // Ten verdict lines followed by one summary line.
    ASSERT_EQ(lines.size(), 11u) << r.out;
    EXPECT_THAT(lines[0], StartsWith("РАЗБОР sid ИЗ ТОКЕНА: ок ("));
    EXPECT_EQ(lines[1], "НЕ-JWT ТОКЕН: ок (пусто, без падения)");
    EXPECT_EQ(lines[2], "ТОКЕН ЗАМАСКИРОВАН: ок (в запись не попадёт)");
    EXPECT_EQ(lines[3], "ЗАПИСЬ СОХРАНЕНА: ок (без сети не теряется)");
    // The refused entry is counted as still queued (1), which the next verdict in
    // kTailAfterVerdict5 confirms.
    EXPECT_EQ(lines[4], "ОТКАЗ СЕРВЕРА ВИДЕН: ок (отправка: 403 (записей в очереди 1))");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end() - 1), kTailAfterVerdict5);
    EXPECT_EQ(lines[10], "ИТОГ: все проверки журнала и обновления пройдены");

    // The marker went out under the all-zero seller id; the sample token never left the process.
    const auto posts = standIn.Requests("POST", "/api/log");
    // At least one delivery must have reached the StandIn, and each recorded body is checked,
    // including retries.
    ASSERT_FALSE(posts.empty());
    for (const auto& p : posts) {
        EXPECT_THAT(p.body, StartsWith(R"({"sid":"00000000-0000-0000-0000-000000000000","entries":[)"));
        EXPECT_THAT(p.body, HasSubstr("queue-marker-9f3a"));
        EXPECT_THAT(p.body, testing::Not(HasSubstr("eyJ")));
    }
    // The check's scratch files under TMPDIR must be gone after it exits.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Nothing answers: the first delivery is still between its retries when the 10 seconds are over. This
// one runs in real time (about 10 s), as the program itself waits.
TEST_F(LogTestProcess, WithoutAReachableEndpointOnlyVerdictFiveFails) {
    // With no endpoint answering, only the fifth verdict fails, so the exit code is 1 and the
    // summary counts one error.
    const ProcessResult r = Run(ClosedPortBase() + "/api/log");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const auto lines = r.Lines();
    ASSERT_EQ(lines.size(), 11u) << r.out;
    EXPECT_EQ(lines[3], "ЗАПИСЬ СОХРАНЕНА: ок (без сети не теряется)");
    // Without any answer the reason for the failure cannot be known, and the verdict says so
    // instead of claiming a status.
    EXPECT_EQ(lines[4], "ОТКАЗ СЕРВЕРА ВИДЕН: ОШИБКА (молчит — причину не узнать)");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end() - 1), kTailAfterVerdict5);
    EXPECT_EQ(lines[10], "ИТОГ: ошибок 1");
}

// Run sets the answer for GET /Hollowmere/latest.json and points HM_UPDATE_MANIFEST at it, so each
// test decides what the manifest returns.
class UpdTestProcess : public ::testing::Test {
protected:
    ProcessResult Run(StandInAnswer manifest) {
        standIn.SetDefault("GET", "/Hollowmere/latest.json", std::move(manifest));
        return RunHollowmere({"--updtest"}, {{"HM_UPDATE_MANIFEST", standIn.ManifestUrl()}});
    }
    // The two lines printed before the manifest is fetched: the program's own version (1.0.15) and
    // the manifest address.
    std::vector<std::string> Heading() const {
        return {"Текущая версия: 1.0.15", "Манифест: " + standIn.ManifestUrl()};
    }
    StandIn standIn;
};

TEST_F(UpdTestProcess, NewerManifestIsOffered) {
    const std::string body = R"({"version":"2.0.0","url":"https://x.example/s.exe","md5":"abc"})";
    const ProcessResult r = Run(StandInAnswer::Json(body));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected = Heading();
    // The size line gives the body's byte count, then the body itself is echoed whole, because it
    // is short.
    expected.insert(expected.end(), {"Манифест получен (" + std::to_string(body.size()) + " байт):", body,
                                     "РАЗБОР МАНИФЕСТА: ок (версия 2.0.0, md5 abc)",
                                     "ВЕРДИКТ: ок — программа предложит обновление на 2.0.0"});
    EXPECT_THAT(r.Lines(), ElementsAreArray(expected));
}

TEST_F(UpdTestProcess, ByteOrderMarkIsCountedButNeitherShownNorParsed) {
    const std::string body = R"({"version":"2.0.0","url":"u","md5":"abc"})";
    const ProcessResult r = Run(StandInAnswer::Json("\xEF\xBB\xBF" + body));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected = Heading();
    // The count includes the three BOM bytes (body.size() + 3), while the echoed line and the
    // parse see the text without them.
    expected.insert(expected.end(), {"Манифест получен (" + std::to_string(body.size() + 3) + " байт):", body,
                                     "РАЗБОР МАНИФЕСТА: ок (версия 2.0.0, md5 abc)",
                                     "ВЕРДИКТ: ок — программа предложит обновление на 2.0.0"});
    EXPECT_THAT(r.Lines(), ElementsAreArray(expected));
}

TEST_F(UpdTestProcess, LongManifestIsShownCutAndTheSameVersionNeedsNoUpdate) {
    // Builds exactly 1000 bytes: the prefix, then 1000 minus the prefix minus 2 filler 'n's, then
    // the two closing characters "}.
    std::string body = R"({"version":"1.0.15","url":"u","notes":")";
    body += std::string(1000 - body.size() - 2, 'n') + "\"}";
    ASSERT_EQ(body.size(), 1000u);
    const ProcessResult r = Run(StandInAnswer::Json(body));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected = Heading();
    // A long body is shown as its first 400 bytes plus an ellipsis; with no md5 field the parse
    // prints it empty, and an equal version needs no update.
    expected.insert(expected.end(), {"Манифест получен (1000 байт):", body.substr(0, 400) + "…",
                                     "РАЗБОР МАНИФЕСТА: ок (версия 1.0.15, md5 )",
                                     "ВЕРДИКТ: ок — обновление не требуется (1.0.15 не новее 1.0.15)"});
    EXPECT_THAT(r.Lines(), ElementsAreArray(expected));
}

TEST_F(UpdTestProcess, NullManifestIsAnEmptyAnswer) {
    // The literal null is 4 bytes and parses as an empty answer: exit 1, and no verdict line
    // follows.
    const ProcessResult r = Run(StandInAnswer::Json("null"));
    EXPECT_EQ(r.exitCode, 1);
    std::vector<std::string> expected = Heading();
    expected.insert(expected.end(),
                    {"Манифест получен (4 байт):", "null", "РАЗБОР МАНИФЕСТА: ОШИБКА (пустой ответ)"});
    EXPECT_THAT(r.Lines(), ElementsAreArray(expected));
}

// Only the start of the last line is compared, because the text after the error type comes from
// the failure itself; a 404 gives HmError and a truncated JSON body gives JsonError.
TEST_F(UpdTestProcess, FailuresGiveOneErrorLine) {
    const struct {
        StandInAnswer answer;
        const char* line;
    } cases[] = {
        {StandInAnswer::Status(404), "ОШИБКА ОБРАЩЕНИЯ: HmError: HTTP 404"},
        {StandInAnswer::Json("{\"version\":"), "ОШИБКА ОБРАЩЕНИЯ: JsonError: "},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Run(c.answer);
        EXPECT_EQ(r.exitCode, 1) << c.line;
        const auto lines = r.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines.back(), StartsWith(c.line));
    }
}

// No fixture is used: the address is a closed one, so the output is the two heading lines plus one
// connection error, three in all.
TEST(UpdTestProcessOffline, UnreachableManifestGivesTheHeadingAndOneErrorLine) {
    const std::string manifest = ClosedPortBase() + "/Hollowmere/latest.json";
    const ProcessResult r = RunHollowmere({"--updtest"}, {{"HM_UPDATE_MANIFEST", manifest}});
    EXPECT_EQ(r.exitCode, 1);
    const auto lines = r.Lines();
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[1], "Манифест: " + manifest);
    EXPECT_THAT(lines[2], StartsWith("ОШИБКА ОБРАЩЕНИЯ: HttpConnectionError: "));
}

}  // namespace
