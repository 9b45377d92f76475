#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/Error.h"
#include "common/HttpClient.h"
#include "common/UrlQuery.h"
#include "support/StandIn.h"
#include "support/System.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;
using hm::HttpClient;
using hm::HttpRequest;
using hm::test::StandIn;
using hm::test::StandInAnswer;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    hm::ScopedVirtualClock clock;
    StandIn standIn;
    HttpClient client{10s};

    std::string Url(const std::string& path) const { return standIn.BaseUrl() + path; }
};

// A port on 127.0.0.1 that nothing listens on: a stand-in's, once the stand-in has gone.
int ClosedPort() {
    return StandIn().Port();
}

TEST_F(HttpClientTest, RoundTripsMethodHeadersAndBody) {
    standIn.Enqueue(
        "POST", "/content/v2/cards/update",
        StandInAnswer::Json(R"({"error":false,"текст":"ок"})", 201).Header("X-Request-Id", "abc"));
    const auto r =
        client.Send({"POST",
                     Url("/content/v2/cards/update"),
                     {{"Authorization", "Bearer t0k"}, {"Content-Type", "application/json; charset=utf-8"}},
                     R"([{"nmID":1}])"});
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, R"({"error":false,"текст":"ок"})");
    EXPECT_EQ(r.Header("x-request-id"), "abc");
    EXPECT_EQ(r.Header("CONTENT-TYPE"), "application/json");
    EXPECT_FALSE(r.Header("X-Absent"));

    const auto seen = standIn.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, R"([{"nmID":1}])");
    EXPECT_EQ(seen[0].Header("authorization"), "Bearer t0k");
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(seen[0].at, clock->Now());
}

TEST_F(HttpClientTest, AnEmptyBodySendsNoContentAndNoContentType) {
    standIn.SetDefault("POST", "/empty", StandInAnswer::Status(204));
    standIn.SetDefault("GET", "/empty", StandInAnswer::Status(200, "x"));
    EXPECT_EQ(client.Send({"POST", Url("/empty"), {}, ""}).status, 204);
    EXPECT_EQ(client.Send({"GET", Url("/empty"), {}, ""}).body, "x");
    for (const auto& seen : standIn.Requests()) {
        EXPECT_EQ(seen.body, "") << seen.method;
        EXPECT_FALSE(seen.Header("Content-Type")) << seen.method;
        EXPECT_FALSE(seen.Header("Expect")) << seen.method;
    }
}

TEST_F(HttpClientTest, EveryStatusIsAnAnswer) {
    for (int status : {202, 301, 400, 401, 403, 404, 413, 429, 500, 503}) {
        standIn.Enqueue("GET", "/s", StandInAnswer::Status(status, "body " + std::to_string(status)));
        const auto r = client.Send({"GET", Url("/s")});
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.body, "body " + std::to_string(status));
    }
}

TEST_F(HttpClientTest, RetryAfterIsReadAsSeconds) {
    struct Case {
        const char* header;  // nullptr: no header at all
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"0", 0},
        {"5", 5},
        {"200", 200},
        {nullptr, std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"-3", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        auto answer = StandInAnswer::Status(429);
        if (c.header) answer.Header("Retry-After", c.header);
        standIn.Enqueue("GET", "/limited", answer);
        const auto r = client.Send({"GET", Url("/limited")});
        EXPECT_EQ(r.status, 429);
        EXPECT_EQ(r.RetryAfterSeconds(), c.seconds) << (c.header ? c.header : "(absent)");
    }
}

TEST(HttpDate, OnlyThePreferredFormIsRead) {
    using std::chrono::sys_seconds;
    struct Case {
        const char* text;
        std::optional<std::int64_t> unix;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Thu, 01 Jan 2026 00:00:00 GMT", 1767225600},
        {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599},
        {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228800},  // a leap second
        // The two obsolete forms: never guessed at.
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun Nov  6 08:49:37 1994", std::nullopt},
        {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},  // the weekday does not fit
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},
        {"sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {"Sun, 0x Nov 1994 08:49:37 GMT", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<sys_seconds> got = hm::ParseHttpDate(c.text);
        ASSERT_EQ(got.has_value(), c.unix.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->time_since_epoch().count(), *c.unix) << c.text;
        }
    }
}

TEST_F(HttpClientTest, TheAnswersDateIsTheServersTime) {
    standIn.Enqueue("GET", "/dated",
                    StandInAnswer::Json("{}").Header("Date", "Thu, 01 Jan 2026 00:00:00 GMT"));
    standIn.Enqueue("GET", "/dated", StandInAnswer::Json("{}"));
    const auto dated = client.Send({"GET", Url("/dated")});
    ASSERT_TRUE(dated.Date());
    EXPECT_EQ(dated.Date()->time_since_epoch().count(), 1767225600);
    EXPECT_FALSE(client.Send({"GET", Url("/dated")}).Date());
}

TEST(UrlEncode, KeepsOnlyTheUnreservedCharacters) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {" /с", "%20%2F%D1%81"},
        {"!*'();:@&=+$,/?#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%23%5B%5D"},
        {"%", "%25"},
        {"Ё€😀", "%D0%81%E2%82%AC%F0%9F%98%80"},
        {std::string("\x00\x7f", 2), "%00%7F"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hm::UrlEncode(c.in), c.out) << c.in;
}

TEST(UrlQuery, KeepsTheOrderAndWritesAbsentValuesAsEmpty) {
    hm::UrlQuery q;
    EXPECT_EQ(q.AppendTo("/api/v3/orders"), "/api/v3/orders");
    q.Add("dateFrom", 1767225600).Add("next", std::int64_t{0}).Add("flag", std::optional<std::string>{});
    q.Add("имя", std::string(" /с"));
    EXPECT_EQ(q.AppendTo("/api/v3/orders"),
              "/api/v3/orders?dateFrom=1767225600&next=0&flag=&%D0%B8%D0%BC%D1%8F=%20%2F%D1%81");
}

TEST_F(HttpClientTest, EncodedQueryArrivesIntact) {
    standIn.SetDefault("GET", "/api/v3/orders", StandInAnswer::Json("{}"));
    hm::UrlQuery q;
    q.Add("limit", 1000).Add("q", "a+b c/с&d=e#f").Add("empty", std::optional<std::string>{});
    ASSERT_EQ(client.Send({"GET", Url(q.AppendTo("/api/v3/orders"))}).status, 200);
    const auto seen = standIn.Requests("GET", "/api/v3/orders");
    ASSERT_EQ(seen.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"limit", "1000"}, {"q", "a+b c/с&d=e#f"}, {"empty", ""}};
    EXPECT_EQ(seen[0].params, expected);
    EXPECT_EQ(seen[0].query, "limit=1000&q=a%2Bb%20c%2F%D1%81%26d%3De%23f&empty=");
}

TEST_F(HttpClientTest, ASlowAnswerIsTheClientsTimeOut) {
    standIn.Enqueue("GET", "/slow", StandInAnswer::Json("{}").Delay(3000ms));
    HttpClient quick(200ms);
    try {
        quick.Send({"GET", Url("/slow")});
        FAIL() << "no time-out";
    } catch (const hm::HttpTimeoutError& e) {
        EXPECT_STREQ(e.Kind(), "HttpTimeoutError");
        EXPECT_EQ(hm::ErrorKind(e), "HttpTimeoutError");
    }
}

TEST_F(HttpClientTest, CancellationEndsTheExchangeAndIsNeverATimeOut) {
    standIn.Enqueue("GET", "/held", StandInAnswer::Held());
    HttpClient quick(3s);
    std::stop_source stop;
    std::thread canceller([&] {
        if (standIn.WaitForRequests(1)) stop.request_stop();
    });
    EXPECT_THROW(quick.Send({"GET", Url("/held")}, stop.get_token()), hm::CancelledError);
    canceller.join();
    standIn.ReleaseHeld();

    // Already cancelled: nothing goes out.
    EXPECT_THROW(client.Send({"GET", Url("/held")}, stop.get_token()), hm::CancelledError);
    EXPECT_THROW(client.Download({"GET", Url("/held")}, "/nonexistent/never-created", stop.get_token()),
                 hm::CancelledError);
    EXPECT_EQ(standIn.RequestCount(), 1u);
    EXPECT_STREQ(hm::CancelledError().Kind(), "CancelledError");
}

TEST_F(HttpClientTest, ConnectionLevelFailures) {
    standIn.Enqueue("GET", "/broken", StandInAnswer::Drop());
    struct Case {
        std::string url, what;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "refused"},
        {Url("/broken"), "broken off after the headers"},
        // The stand-in speaks plain HTTP: the TLS handshake fails.
        {"https://127.0.0.1:" + std::to_string(standIn.Port()) + "/", "TLS"},
    };
    for (const Case& c : cases) {
        try {
            client.Send({"GET", c.url});
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const hm::HttpConnectionError& e) {
            EXPECT_STREQ(e.Kind(), "HttpConnectionError") << c.what;
            EXPECT_STRNE(e.what(), "") << c.what;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << hm::DescribeError(e);
        }
    }
}

TEST_F(HttpClientTest, MalformedAddressesAndHeaderInjectionAreRefused) {
    EXPECT_THROW(client.Send({"GET", "ftp://127.0.0.1/file"}), hm::ArgumentError);
    EXPECT_THROW(client.Send({"GET", "not a url"}), hm::ArgumentError);
    try {
        client.Send({"GET", Url("/x"), {{"Authorization", "Bearer secret\r\nX-Evil: 1"}}});
        FAIL() << "a header with a line break went out";
    } catch (const hm::ArgumentError& e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
    EXPECT_EQ(standIn.RequestCount(), 0u);
}

TEST_F(HttpClientTest, OneClientReusesItsConnection) {
    standIn.SetDefault("GET", "/ping", StandInAnswer::Json("{}"));
    client.Send({"GET", Url("/ping")});
    client.Send({"GET", Url("/ping")});
    HttpClient other(10s);
    other.Send({"GET", Url("/ping")});
    const auto seen = standIn.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
    EXPECT_NE(seen[0].remotePort, seen[2].remotePort);
}

TEST_F(HttpClientTest, ParallelRequestsOfOneClientDoNotWaitForEachOther) {
    standIn.Enqueue("GET", "/held", StandInAnswer::Held(200, "late"));
    standIn.SetDefault("GET", "/quick", StandInAnswer::Json("quick"));
    auto held = std::async(std::launch::async, [&] { return client.Send({"GET", Url("/held")}).body; });
    ASSERT_TRUE(standIn.WaitForRequests(1));
    EXPECT_EQ(client.Send({"GET", Url("/quick")}).body, "quick");
    standIn.ReleaseHeld();
    EXPECT_EQ(held.get(), "late");
}

TEST_F(HttpClientTest, DownloadStreamsA2xxBodyToTheFile) {
    hm::test::TempDir dir;
    std::string installer;
    for (int i = 0; i < 300'000; ++i)
        installer += static_cast<char>((i * 31 + i / 256) % 251);
    hm::test::WriteFile(dir / "source.bin", installer);
    standIn.Enqueue("GET", "/Hollowmere-Setup-2.0.0.exe", StandInAnswer::File(dir / "source.bin"));
    standIn.Enqueue("GET", "/Hollowmere-Setup-2.0.0.exe", StandInAnswer::Status(404, "нет такого файла"));
    standIn.Enqueue("GET", "/Hollowmere-Setup-2.0.0.exe", StandInAnswer::Drop());
    const std::string part = dir / "Hollowmere-Setup-2.0.0.exe.part";

    auto r = client.Download({"GET", Url("/Hollowmere-Setup-2.0.0.exe")}, part);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(hm::test::ReadFile(part), installer);

    r = client.Download({"GET", Url("/Hollowmere-Setup-2.0.0.exe")}, dir / "404.part");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "нет такого файла");
    EXPECT_EQ(std::filesystem::file_size(dir / "404.part"), 0u);

    EXPECT_THROW(client.Download({"GET", Url("/Hollowmere-Setup-2.0.0.exe")}, dir / "dropped.part"),
                 hm::HttpConnectionError);
    EXPECT_TRUE(std::filesystem::exists(dir / "dropped.part"));

    EXPECT_THROW(client.Download({"GET", Url("/Hollowmere-Setup-2.0.0.exe")}, dir / "no-such-folder/x.part"),
                 hm::IoError);
}

// The download file is made new: a file or a link already standing at its name is never written, and
// nothing is asked of the server.
TEST_F(HttpClientTest, DownloadNeverWritesAnExistingFileOrThroughALink) {
    hm::test::TempDir dir;
    standIn.SetDefault("GET", "/setup.exe", StandInAnswer::Json("the download"));
    const std::filesystem::path victim = dir.path() / "victim";
    hm::test::WriteFile(victim, "precious");
    hm::test::WriteFile(dir.path() / "taken.part", "earlier");
    std::vector<std::filesystem::path> names = {dir.path() / "taken.part"};
    std::error_code linked;
    std::filesystem::create_symlink(victim, dir.path() / "link.part", linked);
    if (!linked) names.push_back(dir.path() / "link.part");
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.part", linked);
    if (!linked) names.push_back(dir.path() / "dangling.part");

    for (const auto& name : names) {
        try {
            client.Download({"GET", Url("/setup.exe")}, name);
            ADD_FAILURE() << name << " was written";
        } catch (const hm::IoError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("не создан файл ")) << e.what();
        }
    }
    EXPECT_EQ(hm::test::ReadFile(victim), "precious");
    EXPECT_EQ(hm::test::ReadFile(dir.path() / "taken.part"), "earlier");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
    EXPECT_EQ(standIn.RequestCount(), 0u);
}

// A TLS server whose certificate no authority signed: the client must refuse it.
struct SelfSignedFiles {
    hm::test::TempDir dir;
    std::string cert = dir / "cert.pem", key = dir / "key.pem";
    SelfSignedFiles() {
        EVP_PKEY* pkey = EVP_EC_gen("P-256");
        X509* x = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, pkey);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(x, name);
        X509_sign(x, pkey, EVP_sha256());
        std::FILE* f = std::fopen(cert.c_str(), "w");
        PEM_write_X509(f, x);
        std::fclose(f);
        f = std::fopen(key.c_str(), "w");
        PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        X509_free(x);
        EVP_PKEY_free(pkey);
    }
};

TEST(HttpClientTls, AnUntrustedCertificateIsAConnectionFailure) {
    if (hm::test::RunningUnderWine())
        GTEST_SKIP() << "Wine's Schannel does not check the server's certificate (its credentials ignore "
                        "SCH_CRED_AUTO_CRED_VALIDATION), so an untrusted one cannot be refused there";
    SelfSignedFiles files;
    httplib::SSLServer server(files.cert.c_str(), files.key.c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread t([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(1ms);

    HttpClient client(10s);
    try {
        client.Send({"GET", "https://127.0.0.1:" + std::to_string(port) + "/"});
        ADD_FAILURE() << "a self-signed certificate was accepted";
    } catch (const hm::HttpConnectionError& e) {
        SUCCEED() << e.what();
    }
    server.stop();
    t.join();
}

}  // namespace
