#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/Endpoints.h"
#include "common/HttpClient.h"
#include "support/StandIn.h"
#include "support/VirtualClock.h"

using namespace std::chrono_literals;
using hm::HttpClient;
using hm::test::Api;
using hm::test::StandIn;
using hm::test::StandInAnswer;
using hm::test::StandInRequest;

namespace {

TEST(StandIn, QueueThenHandlerThenDefaultThenNotFound) {
    StandIn s;
    HttpClient client(10s);
    const std::string url = s.ApiUrl(Api::Content) + "/content/v2/get/cards/list";
    s.Enqueue("POST", "/content/v2/get/cards/list", StandInAnswer::Status(500, "first"));
    s.Enqueue("POST", "/content/v2/get/cards/list", StandInAnswer::Status(429, "second"));
    int pages = 0;
    s.SetHandler("POST", "/content/v2/get/cards/list", [&](const StandInRequest& r) {
        return StandInAnswer::Json(R"({"page":)" + std::to_string(++pages) + R"(,"echo":)" + r.body + "}");
    });
    s.SetDefault("POST", "/content/v2/get/cards/list", StandInAnswer::Status(418, "never: the handler wins"));

    EXPECT_EQ(client.Send({"POST", url, {}, "{}"}).body, "first");
    EXPECT_EQ(client.Send({"POST", url, {}, "{}"}).body, "second");
    EXPECT_EQ(client.Send({"POST", url, {}, R"({"n":1})"}).body, R"({"page":1,"echo":{"n":1}})");
    EXPECT_EQ(client.Send({"POST", url, {}, R"({"n":2})"}).body, R"({"page":2,"echo":{"n":2}})");

    s.SetDefault("GET", "/api/v1/seller-info", StandInAnswer::Json(R"({"name":"ИП"})"));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(client.Send({"GET", s.ApiUrl(Api::Common) + "/api/v1/seller-info"}).body,
                  R"({"name":"ИП"})");

    const auto unscripted = client.Send({"GET", s.BaseUrl() + "/nothing/here"});
    EXPECT_EQ(unscripted.status, 404);
    EXPECT_EQ(unscripted.body, "no scripted answer");
    EXPECT_EQ(s.Requests("POST", "/content/v2/get/cards/list").size(), 4u);
    EXPECT_EQ(s.RequestCount(), 7u);
}

TEST(StandIn, RecordsTheApiThePathWithoutPrefixAndTheVirtualTime) {
    hm::ScopedVirtualClock clock;
    StandIn s;
    s.UseAsEndpoints();
    HttpClient client(10s);
    struct Case {
        std::string base, path;
        Api api;
    } cases[] = {
        {hm::Endpoints::ContentApi(), "/content/v2/cards/error/list", Api::Content},
        {hm::Endpoints::OrdersApi(), "/api/v3/orders", Api::Orders},
        {hm::Endpoints::AnalyticsApi(), "/api/v1/analytics/excise-report", Api::Analytics},
        {hm::Endpoints::CommonApi(), "/api/v1/seller-info", Api::Common},
    };
    for (const Case& c : cases) {
        client.Send({"GET", c.base + c.path + "?limit=10"});
        clock->Advance(700ms);
    }
    client.Send({"POST", hm::Endpoints::LogEndpoint(), {}, "{}"});
    client.Send({"GET", hm::Endpoints::UpdateManifest()});

    const auto seen = s.Requests();
    ASSERT_EQ(seen.size(), 6u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].api, cases[i].api) << cases[i].path;
        EXPECT_EQ(seen[i].path, cases[i].path);
        EXPECT_EQ(seen[i].Param("limit"), "10");
        EXPECT_EQ(seen[i].at - seen[0].at, 700ms * static_cast<int>(i));
    }
    EXPECT_NE(hm::Endpoints::AnalyticsApi().find("analytics"), std::string::npos);
    EXPECT_EQ(seen[4].api, Api::Root);
    EXPECT_EQ(seen[4].path, "/api/log");
    EXPECT_EQ(seen[5].path, "/Hollowmere/latest.json");
}

TEST(Endpoints, BuiltInAddressesAndTestOverrides) {
    using hm::Endpoints::Id;
    hm::Endpoints::Reset();
    // Where a process runs with an HM_* variable set (test builds), that value shows instead.
    struct Case {
        Id id;
        const char* variable;
        std::string builtIn;
    } cases[] = {
        {Id::ContentApi, "HM_CONTENT_API", "https://content-api.wildberries.ru"},
        {Id::OrdersApi, "HM_ORDERS_API", "https://marketplace-api.wildberries.ru"},
        {Id::AnalyticsApi, "HM_ANALYTICS_API", "https://seller-analytics-api.wildberries.ru"},
        {Id::CommonApi, "HM_COMMON_API", "https://common-api.wildberries.ru"},
        {Id::LogEndpoint, "HM_LOG_ENDPOINT", std::string("https://") + HM_LOG_HOST + "/api/log"},
        {Id::UpdateManifest, "HM_UPDATE_MANIFEST",
         std::string("https://") + HM_UPDATE_HOST + "/Hollowmere/latest.json"},
    };
    for (const Case& c : cases) {
        const char* env = std::getenv(c.variable);
        EXPECT_EQ(hm::Endpoints::Get(c.id), env && *env ? std::string(env) : c.builtIn) << c.variable;
    }

    const std::string before = hm::Endpoints::OrdersApi();
    hm::Endpoints::Set(Id::OrdersApi, "http://127.0.0.1:1/marketplace-api");
    EXPECT_EQ(hm::Endpoints::OrdersApi(), "http://127.0.0.1:1/marketplace-api");
    hm::Endpoints::Reset();
    EXPECT_EQ(hm::Endpoints::OrdersApi(), before);
}

}  // namespace
