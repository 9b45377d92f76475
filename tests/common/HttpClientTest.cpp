#include <gtest/gtest.h>

#include <chrono>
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
#include "support/UntrustedTlsServer.h"
#include "support/VirtualClock.h"

using namespace std::chrono_literals;
using hm::HttpClient;
using hm::HttpFailure;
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
    // A queued answer serves one request. The Cyrillic in its JSON body shows that the bytes come
    // back unaltered.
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
    // The JSON answer's content type comes back as application/json alone, with no charset
    // parameter.
    EXPECT_EQ(r.Header("CONTENT-TYPE"), "application/json");
    EXPECT_FALSE(r.Header("X-Absent"));

    const auto seen = standIn.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, R"([{"nmID":1}])");
    EXPECT_EQ(seen[0].Header("authorization"), "Bearer t0k");
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/json; charset=utf-8");
    // The request's stamp equals the virtual clock's reading after the exchange, so nothing in the
    // exchange moves that clock.
    EXPECT_EQ(seen[0].at, clock->Now());
}

// SetDefault answers every matching request, unlike a single-use Enqueue. The two defaults on one
// path are told apart by method.
TEST_F(HttpClientTest, AnEmptyBodySendsNoContentAndNoContentType) {
    standIn.SetDefault("POST", "/empty", StandInAnswer::Status(204));
    standIn.SetDefault("GET", "/empty", StandInAnswer::Status(200, "x"));
    EXPECT_EQ(client.Send({"POST", Url("/empty"), {}, ""}).status, 204);
    EXPECT_EQ(client.Send({"GET", Url("/empty"), {}, ""}).body, "x");
    // For both methods an empty body means that no body bytes, no Content-Type and no Expect
    // header reach the server.
    for (const auto& seen : standIn.Requests()) {
        EXPECT_EQ(seen.body, "") << seen.method;
        EXPECT_FALSE(seen.Header("Content-Type")) << seen.method;
        EXPECT_FALSE(seen.Header("Expect")) << seen.method;
    }
}

TEST_F(HttpClientTest, EveryStatusIsAnAnswer) {
    // No status raises an exception. A 301 comes back as 301 with its own body, so redirects are
    // not followed.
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
        // Each case enqueues one 429 answer and consumes it, so the queue is empty between
        // iterations. The header is set only when the case has one.
        auto answer = StandInAnswer::Status(429);
        if (c.header) answer.Header("Retry-After", c.header);
        standIn.Enqueue("GET", "/limited", answer);
        const auto r = client.Send({"GET", Url("/limited")});
        EXPECT_EQ(r.status, 429);
        // Only a plain non-negative whole number counts. The date form, a sign, a fraction, a word
        // and a value too large for 64 bits all read as no value.
        EXPECT_EQ(r.RetryAfterSeconds(), c.seconds) << (c.header ? c.header : "(absent)");
    }
}

// Only the "Sun, 06 Nov 1994 08:49:37 GMT" shape is read. It needs exact case, a two-digit day,
// GMT as the zone, no trailing space, a real date and a weekday that fits that date.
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
        // Presence is asserted first, so a parse that wrongly succeeds or fails ends the case
        // before any value is compared.
        ASSERT_EQ(got.has_value(), c.unix.has_value()) << c.text;
        if (got) {
            // Values are Unix seconds. The leap second 23:59:60 on 31 Dec 2016 reads as
            // 1483228800, one past 23:59:59 (1483228799), which is midnight of the next day.
            EXPECT_EQ(got->time_since_epoch().count(), *c.unix) << c.text;
        }
    }
}

// The two answers queued on one path are used in order: the first has a Date header and the second
// has none.
TEST_F(HttpClientTest, TheAnswersDateIsTheServersTime) {
    standIn.Enqueue("GET", "/dated",
                    StandInAnswer::Json("{}").Header("Date", "Thu, 01 Jan 2026 00:00:00 GMT"));
    standIn.Enqueue("GET", "/dated", StandInAnswer::Json("{}"));
    const auto dated = client.Send({"GET", Url("/dated")});
    ASSERT_TRUE(dated.Date());
    EXPECT_EQ(dated.Date()->time_since_epoch().count(), 1767225600);
    EXPECT_FALSE(client.Send({"GET", Url("/dated")}).Date());
}

// Every byte outside letters, digits and -._~ becomes %XX in upper-case hex, and UTF-8 text is
// encoded byte by byte. The Cyrillic "с" is two bytes, %D1%81, and the emoji is four.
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
    // The NUL case is built with an explicit length so that the string keeps both of its bytes.
    for (const Case& c : cases)
        EXPECT_EQ(hm::UrlEncode(c.in), c.out) << c.in;
}

TEST(UrlQuery, KeepsTheOrderAndWritesAbsentValuesAsEmpty) {
    hm::UrlQuery q;
    // With no parameters nothing is appended, not even a question mark.
    EXPECT_EQ(q.AppendTo("/api/v3/orders"), "/api/v3/orders");
    // Add returns the query itself, so calls chain. Parameters are written in the order they were
    // added, numbers as decimal text, and an empty optional as a name with nothing after '='.
    q.Add("dateFrom", 1767225600).Add("next", std::int64_t{0}).Add("flag", std::optional<std::string>{});
    q.Add("имя", std::string(" /с"));
    EXPECT_EQ(q.AppendTo("/api/v3/orders"),
              "/api/v3/orders?dateFrom=1767225600&next=0&flag=&%D0%B8%D0%BC%D1%8F=%20%2F%D1%81");
}

TEST_F(HttpClientTest, EncodedQueryArrivesIntact) {
    standIn.SetDefault("GET", "/api/v3/orders", StandInAnswer::Json("{}"));
    hm::UrlQuery q;
    // The value holds '+', space, '/', '&', '=' and '#', and each would change the query's meaning
    // if sent raw.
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
    // The answer waits three seconds, fifteen times the 200 ms time-out of the client below.
    standIn.Enqueue("GET", "/slow", StandInAnswer::Json("{}").Delay(3000ms));
    HttpClient quick(200ms);
    try {
        quick.Send({"GET", Url("/slow")});
        FAIL() << "no time-out";
    } catch (const hm::HttpTimeoutError& e) {
        // A time-out has its own error type, and both the member Kind() and the free ErrorKind
        // report its name.
        EXPECT_STREQ(e.Kind(), "HttpTimeoutError");
        EXPECT_EQ(hm::ErrorKind(e), "HttpTimeoutError");
    }
}

TEST_F(HttpClientTest, CancellationEndsTheExchangeAndIsNeverATimeOut) {
    // A held answer is kept back until ReleaseHeld, so only cancellation can end this exchange
    // before the three-second time-out.
    standIn.Enqueue("GET", "/held", StandInAnswer::Held());
    HttpClient quick(3s);
    std::stop_source stop;
    std::thread canceller([&] {
        if (standIn.WaitForRequests(1)) stop.request_stop();
    });
    // The outcome is CancelledError, not HttpTimeoutError, even though a time-out is also armed.
    EXPECT_THROW(quick.Send({"GET", Url("/held")}, stop.get_token()), hm::CancelledError);
    canceller.join();
    standIn.ReleaseHeld();

    // Already cancelled: nothing goes out.
    EXPECT_THROW(client.Send({"GET", Url("/held")}, stop.get_token()), hm::CancelledError);
    // The result is CancelledError rather than IoError for the unreachable folder, so Download
    // checks the token before it touches the target path.
    EXPECT_THROW(client.Download({"GET", Url("/held")}, "/nonexistent/never-created", stop.get_token()),
                 hm::CancelledError);
    // Only the first, held request ever arrived. Neither call made after the stop sent anything.
    EXPECT_EQ(standIn.RequestCount(), 1u);
    EXPECT_STREQ(hm::CancelledError().Kind(), "CancelledError");
}

// Windows' own TLS refuses a certificate inside the handshake and says why only in its message; the
// texts are libcurl's for those refusals. A handshake that failed otherwise may pass on a second try.
TEST(HttpFailureOf, ARefusedCertificateIsToldApartFromAFailedHandshake) {
    const struct {
        int code;
        const char* message;
        HttpFailure cause;
    } cases[] = {
        {35, "schannel: next InitializeSecurityContext failed: SEC_E_CERT_EXPIRED (0x80090328)",
         HttpFailure::Certificate},
        {35, "schannel: next InitializeSecurityContext failed: SEC_E_UNTRUSTED_ROOT (0x80090325)",
         HttpFailure::Certificate},
        {35, "schannel: SNI or certificate check failed: SEC_E_WRONG_PRINCIPAL (0x80090322)",
         HttpFailure::Certificate},
        {35, "schannel: next InitializeSecurityContext failed: CRYPT_E_REVOKED (0x80092010)",
         HttpFailure::Certificate},
        {35, "schannel: failed to receive handshake, SSL/TLS connection failed", HttpFailure::Handshake},
        {35, "OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to 127.0.0.1:443", HttpFailure::Handshake},
        {60, "SSL certificate problem: certificate has expired", HttpFailure::Certificate},
        {7, "Failed to connect to 127.0.0.1 port 1: Connection refused", HttpFailure::NoConnection},
    };
    // Under code 35 the cases differ only in their text. The messages that name a certificate
    // refusal come out as Certificate, and the rest as Handshake.
    for (const auto& c : cases)
        EXPECT_EQ(hm::FailureOf(c.code, c.message), c.cause) << c.message;
}

TEST_F(HttpClientTest, ConnectionLevelFailures) {
    // The dropped answer is queued once and consumed by the second case.
    standIn.Enqueue("GET", "/broken", StandInAnswer::Drop());
    struct Case {
        std::string url, what;
        hm::HttpFailure cause;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "refused", hm::HttpFailure::NoConnection},
        {Url("/broken"), "broken off after the headers", hm::HttpFailure::Broken},
        // The stand-in speaks plain HTTP: the TLS handshake fails.
        {"https://127.0.0.1:" + std::to_string(standIn.Port()) + "/", "TLS", hm::HttpFailure::Handshake},
        // A name that never resolves (RFC 6761).
        {"http://wb.invalid/", "name resolution", hm::HttpFailure::NameResolution},
    };
    // Each failure must arrive as HttpConnectionError with a message and the expected cause. Any
    // other exception is recorded through DescribeError instead of ending the loop.
    for (const Case& c : cases) {
        try {
            client.Send({"GET", c.url});
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const hm::HttpConnectionError& e) {
            EXPECT_STREQ(e.Kind(), "HttpConnectionError") << c.what;
            EXPECT_STRNE(e.what(), "") << c.what;
            EXPECT_EQ(e.Cause(), c.cause) << c.what << ": " << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << hm::DescribeError(e);
        }
    }
}

TEST_F(HttpClientTest, MalformedAddressesAndHeaderInjectionAreRefused) {
    // An ftp address and text that is not a URL are both refused as argument errors.
    EXPECT_THROW(client.Send({"GET", "ftp://127.0.0.1/file"}), hm::ArgumentError);
    EXPECT_THROW(client.Send({"GET", "not a url"}), hm::ArgumentError);
    try {
        // A CR LF inside a header value could start a header of its own. The client refuses it,
        // and its message must not repeat the value that holds the token.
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
    // The same remote port means the client's second request went over the first one's connection,
    // while a second client opens its own.
    EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
    EXPECT_NE(seen[0].remotePort, seen[2].remotePort);
}

TEST_F(HttpClientTest, ParallelRequestsOfOneClientDoNotWaitForEachOther) {
    standIn.Enqueue("GET", "/held", StandInAnswer::Held(200, "late"));
    standIn.SetDefault("GET", "/quick", StandInAnswer::Json("quick"));
    // The held request runs on another thread and blocks until it is released.
    auto held = std::async(std::launch::async, [&] { return client.Send({"GET", Url("/held")}).body; });
    ASSERT_TRUE(standIn.WaitForRequests(1));
    // The quick answer arrives while the held one is still pending, so one client does not make
    // its requests wait in turn.
    EXPECT_EQ(client.Send({"GET", Url("/quick")}).body, "quick");
    standIn.ReleaseHeld();
    EXPECT_EQ(held.get(), "late");
}

TEST_F(HttpClientTest, DownloadStreamsA2xxBodyToTheFile) {
    hm::test::TempDir dir;
    std::string installer;
    // Builds 300,000 bytes that are not all alike, so a lost or reordered piece shows up in the
    // comparison.
    for (int i = 0; i < 300'000; ++i)
        installer += static_cast<char>((i * 31 + i / 256) % 251);
    hm::test::WriteFile(dir / "source.bin", installer);
    standIn.Enqueue("GET", "/Hollowmere-Setup-2.0.0.exe", StandInAnswer::File(dir / "source.bin"));
    // The first three downloads consume the three answers in order: the file, a 404 and a dropped
    // connection.
    standIn.Enqueue("GET", "/Hollowmere-Setup-2.0.0.exe", StandInAnswer::Status(404, "нет такого файла"));
    standIn.Enqueue("GET", "/Hollowmere-Setup-2.0.0.exe", StandInAnswer::Drop());
    const std::string part = dir / "Hollowmere-Setup-2.0.0.exe.part";

    auto r = client.Download({"GET", Url("/Hollowmere-Setup-2.0.0.exe")}, part);
    EXPECT_EQ(r.status, 200);
    // A 2xx body goes only to the file, and the answer's body stays empty.
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(hm::test::ReadFile(part), installer);

    r = client.Download({"GET", Url("/Hollowmere-Setup-2.0.0.exe")}, dir / "404.part");
    EXPECT_EQ(r.status, 404);
    // A non-2xx body is kept in the answer instead, and the target file is still created but left
    // at zero bytes.
    EXPECT_EQ(r.body, "нет такого файла");
    EXPECT_EQ(std::filesystem::file_size(dir / "404.part"), 0u);

    EXPECT_THROW(client.Download({"GET", Url("/Hollowmere-Setup-2.0.0.exe")}, dir / "dropped.part"),
                 hm::HttpConnectionError);
    // A broken transfer raises HttpConnectionError and leaves the target file in place.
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
    // The existing regular file is always tested. The two links are tested only where this process
    // may create them, because create_symlink with an error_code reports failure instead of
    // throwing.
    std::vector<std::filesystem::path> names = {dir.path() / "taken.part"};
    std::error_code linked;
    std::filesystem::create_symlink(victim, dir.path() / "link.part", linked);
    if (!linked) names.push_back(dir.path() / "link.part");
    // Writing through this dangling link would create "nowhere", which is checked below.
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.part", linked);
    if (!linked) names.push_back(dir.path() / "dangling.part");

    for (const auto& name : names) {
        try {
            client.Download({"GET", Url("/setup.exe")}, name);
            ADD_FAILURE() << name << " was written";
        } catch (const hm::IoError& e) {
            // The refusal is an IoError raised while creating the file, carrying the program's
            // "file not created" message.
            EXPECT_TRUE(std::string(e.what()).starts_with("не создан файл ")) << e.what();
        }
    }
    EXPECT_EQ(hm::test::ReadFile(victim), "precious");
    EXPECT_EQ(hm::test::ReadFile(dir.path() / "taken.part"), "earlier");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
    // Every refusal came before any request, so the server saw none.
    EXPECT_EQ(standIn.RequestCount(), 0u);
}

TEST(HttpClientTls, AnUntrustedCertificateIsAConnectionFailure) {
    if (hm::test::RunningUnderWine())
        GTEST_SKIP() << "Wine's Schannel does not check the server's certificate (its credentials ignore "
                        "SCH_CRED_AUTO_CRED_VALIDATION), so an untrusted one cannot be refused there";
    hm::test::UntrustedTlsServer server;
    ASSERT_TRUE(server.Valid());

    HttpClient client(10s);
    try {
        client.Send({"GET", server.BaseUrl() + "/"});
        ADD_FAILURE() << "a self-signed certificate was accepted";
    } catch (const hm::HttpConnectionError& e) {
        // Told apart from the rest: no second try can pass it.
        EXPECT_EQ(e.Cause(), hm::HttpFailure::Certificate) << e.what();
    }
    // The certificate was refused during the handshake, so no request reached the server.
    EXPECT_EQ(server.Requests(), 0u);
}

}  // namespace
