// A marketplace answer that echoes the request (the token in a refusal, the Authorization header in a
// 403) must not carry the token anywhere: the status bar, the operation log, the telemetry queue file
// and the batches the log endpoint receives see only "<token>".
#include <QPushButton>

#include <string>
#include <vector>

#include "WindowFixture.h"
#include "common/SecretMask.h"
#include "platform/TokenForm.h"
#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"

namespace hm::test {
namespace {

using TokenForm::Base64UrlEncode;

constexpr const char* kCards = "/content/v2/get/cards/list";

// Made at run time, so no token-shaped text sits in the test's file.
const std::string kHeader = Base64UrlEncode(R"({"alg":"ES256"})");
const std::string kPayload = Base64UrlEncode(R"({"ent":1,"sid":"seller-77"})");
const std::string kSignature = Base64UrlEncode("signature-of-the-seller, sixty-four bytes as ES256 gives it");
const std::string kToken = kHeader + "." + kPayload + "." + kSignature;

// The token as a server's JSON writer might escape it: dots and its first letter as \u escapes.
std::string Escaped(const std::string& token) {
    std::string out = "\\u0065" + token.substr(1);
    for (std::size_t at = out.find('.'); at != std::string::npos; at = out.find('.', at + 6))
        out.replace(at, 1, "\\u002e");
    return out;
}

// Any run of 16 characters of the token, or the beginning of any web token.
::testing::AssertionResult Clean(const std::string& text) {
    if (text.find("eyJ") != std::string::npos) return ::testing::AssertionFailure() << "eyJ in: " << text;
    for (std::size_t p = 0; p + 16 <= kToken.size(); ++p)
        if (text.find(kToken.substr(p, 16)) != std::string::npos)
            return ::testing::AssertionFailure() << "a run of the token in: " << text;
    return ::testing::AssertionSuccess();
}

class SecretsInTextsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        SecretMask::ForgetAllForTests();
        clock.Reinstall();
        StoreCabinets({Cabinet("Рондиса", kToken)});
        standIn.SetDefault("POST", "/api/log", StandInAnswer::Json("{}"));
    }
    void TearDown() override {
        WindowTest::TearDown();
        SecretMask::ForgetAllForTests();
    }
};

TEST_F(SecretsInTextsTest, AnAnswerEchoingTheTokenShowsOnlyTheMask) {
    const std::string filler(260, 'x');
    const struct {
        const char* what;
        StandInAnswer answer;
        const char* statusStart;
    } cases[] = {
        {"400 with the whole token",
         StandInAnswer::Status(400, R"({"detail":"token )" + kToken + R"( is not valid"})"),
         "Ошибка поиска: HTTP 400: {\"detail\":\"token <token> is not valid\"}"},
        {"400 cut at 300 inside the token",
         StandInAnswer::Status(400, R"({"d":")" + filler + kToken + R"("})"),
         "Ошибка поиска: HTTP 400: {\"d\":\"xxx"},
        {"400 with the signature alone",
         StandInAnswer::Status(400, R"({"detail":"bad )" + kSignature + R"("})"),
         "Ошибка поиска: HTTP 400: {\"detail\":\"bad <token>\"}"},
        {"400 JSON-escaped", StandInAnswer::Status(400, R"({"detail":")" + Escaped(kToken) + R"("})"),
         "Ошибка поиска: HTTP 400: {\"detail\":\"<token>\"}"},
        {"403 echoing the Authorization header",
         StandInAnswer::Status(403, R"({"headers":{"Authorization":"Bearer )" + kToken + R"("}})"),
         "Ошибка поиска: У токена WB нет нужных прав. Проверьте."},
        {"500 six times, cut at 200 inside the token",
         StandInAnswer::Status(500, R"({"d":")" + std::string(180, 'y') + kToken + R"("})"),
         "Ошибка поиска: HTTP 500: {\"d\":\"yyy"},
    };
    OpenWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standIn.SetDefault("POST", kCards, c.answer);
        Click(Button("BtnFind"));
        ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy() && StatusText().startsWith("Ошибка"); }));
        Settle();
        const std::string status = StatusText().toStdString();
        EXPECT_TRUE(status.starts_with(c.statusStart)) << status;
        EXPECT_TRUE(Clean(status));
        if (std::string_view(c.what).find("cut") != std::string_view::npos) {
            EXPECT_TRUE(status.ends_with("<token>")) << status;
        }
    }

    const std::string log = ReadFile(HmLog::Path());
    EXPECT_NE(log.find("Ошибка прав WB (403) на "), std::string::npos) << log;
    EXPECT_NE(log.find("Bearer <token>"), std::string::npos) << log;
    EXPECT_TRUE(Clean(log));
    ASSERT_TRUE(HmTelemetry::WaitWhileFlushing(std::chrono::seconds(30)));
    const std::string queued = ReadFile(HmTelemetry::PendingPath());
    EXPECT_TRUE(Clean(queued));

    // Everything queued goes to the log endpoint under the token's seller id.
    EXPECT_EQ(HmTelemetry::FlushNowAsync().get(), "");
    const auto batches = standIn.Requests("POST", "/api/log");
    ASSERT_FALSE(batches.empty());
    std::size_t entries = 0;
    for (const auto& b : batches) {
        EXPECT_NE(b.body.find(R"("sid":"seller-77")"), std::string::npos) << b.body;
        EXPECT_TRUE(Clean(b.body));
        for (std::size_t at = b.body.find("\\u003Ctoken\\u003E"); at != std::string::npos;
             at = b.body.find("\\u003Ctoken\\u003E", at + 1))
            ++entries;
    }
    // Five failures and the 403 log line, each with its mask.
    EXPECT_GE(entries, 6u);
}

}  // namespace
}  // namespace hm::test
