#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/HttpClient.h"
#include "common/Json.h"
#include "support/StandInProcess.h"

using namespace std::chrono_literals;

namespace {

TEST(StandInProgram, AnswersFromItsScriptAndRecordsEveryRequest) {
    // The 70,000-byte body includes zero bytes, so the file answer must pass binary content
    // through unchanged.
    std::string installer(70'000, '\0');
    for (std::size_t i = 0; i < installer.size(); ++i)
        installer[i] = static_cast<char>(i % 253);
    hm::test::StandInProcess standIn(R"([
        {"method": "POST", "path": "/api/log", "status": 403, "body": "forbidden"},
        {"method": "POST", "path": "/api/log", "status": 200, "headers": {"X-Seen": "yes"}},
        {"path": "/Hollowmere/latest.json", "body": {"version": "2.0.0", "url": "u", "md5": "m", "notes": "новое"}},
        {"path": "/Hollowmere-Setup-2.0.0.exe", "bodyFile": "setup.bin"},
        {"path": "/api/v1/analytics/excise-report", "status": 429, "headers": {"Retry-After": "5"}}
    ])");
    hm::test::WriteFile(standIn.Folder() / "setup.bin", installer);
    hm::HttpClient client(10s);

    const auto env = standIn.Environment();
    const std::string log = env.at("HM_LOG_ENDPOINT");
    EXPECT_EQ(client.Send({"POST", log, {}, R"({"sid":"00000000-0000-0000-0000-000000000000"})"}).status,
              403);
    for (int i = 0; i < 2; ++i) {  // the last answer of a path repeats
        const auto r = client.Send({"POST", log, {}, "{}"});
        EXPECT_EQ(r.status, 200);
        // The header name is asked for in lower case and still matches "X-Seen".
        EXPECT_EQ(r.Header("x-seen"), "yes");
    }
    const auto manifest = client.Send({"GET", env.at("HM_UPDATE_MANIFEST")});
    EXPECT_EQ(hm::ParseJson(manifest.body).Find("notes")->AsString(), "новое");
    const auto setup = client.Send({"GET", standIn.BaseUrl() + "/Hollowmere-Setup-2.0.0.exe"});
    EXPECT_EQ(setup.body, installer);
    // The query string is not part of the matched path.
    const auto limited = client.Send(
        {"GET", env.at("HM_ANALYTICS_API") + "/api/v1/analytics/excise-report?dateFrom=2026-01-01"});
    EXPECT_EQ(limited.RetryAfterSeconds(), 5);

    const auto seen = standIn.Requests();
    // One manifest, installer and report request follow the three log posts: six in all.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].Find("method")->AsString(), "POST");
    EXPECT_EQ(seen[0].Find("path")->AsString(), "/api/log");
    EXPECT_EQ(seen[0].Find("body")->AsString(), R"({"sid":"00000000-0000-0000-0000-000000000000"})");
    EXPECT_EQ(seen[5].Find("api")->AsString(), "analytics");
    EXPECT_EQ(seen[5].Find("path")->AsString(), "/api/v1/analytics/excise-report");
    // The query's dateFrom comes back split out under params.
    EXPECT_EQ(seen[5].Find("params")->Find("dateFrom")->AsString(), "2026-01-01");
}

}  // namespace
