// The request core against the stand-in: the reaction to every status, the retries and their waits,
// time-outs, lost connections, cancellation, the pacing of the gates and what goes on the wire.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "common/Endpoints.h"
#include "common/Error.h"
#include "common/UrlQuery.h"
#include "marketplace/HmCollector.h"
#include "marketplace/MarketplaceFixture.h"
#include "support/System.h"
#include "support/UntrustedTlsServer.h"
#include "support/VirtualClock.h"

namespace hm::test {
namespace {

class WbApiRequestTest : public MarketplaceTest {
protected:
    std::string Content() const { return standIn.ApiUrl(Api::Content); }

    std::future<WbApi::Answer> Post(std::string body = "{}", std::stop_token stop = {}) {
        return WbApi::RequestAsync(Content(), "POST", "/x", std::move(body), std::string(kToken),
                                   WbApi::Gate::Content, 0.7, std::move(stop));
    }

    static std::string ClosedPortUrl() {
        int port = 0;
        {
            StandIn gone;
            port = gone.Port();
        }
        return "http://127.0.0.1:" + std::to_string(port) + "/content-api";
    }
};

// A 429 whose body is "slow down"; it sends Retry-After only when a value is given.
StandInAnswer TooMany(std::optional<std::string> retryAfter) {
    StandInAnswer a = StandInAnswer::Status(429, "slow down");
    if (retryAfter) a.Header("Retry-After", *retryAfter);
    return a;
}

// The retry waits follow from the answers. Retry-After 0 waits 2 s and 5 waits 6 s; 200 is capped
// at 120 s; a missing or date-form header waits 31 s. 202, 404, 500 and 201 are retried after 5,
// 7, 9, 11 and 13 s. 401, 403, 400 and 413 fail at once.
TEST_F(WbApiRequestTest, EachStatusGetsItsReactionWaitsAndText) {
    const std::string ya300 = Repeat("я", 300), ya400 = Repeat("я", 400), ya250 = Repeat("я", 250);
    struct Case {
        const char* name;
        std::vector<StandInAnswer> answers;
        std::optional<std::string> failure;  // the WbError text; else the result below
        std::optional<std::string> result;   // the answer written back; nothing for no data
        std::vector<Duration> waits;
    };
    const std::vector<StandInAnswer> sixTooMany(6, TooMany(std::nullopt));
    const std::vector<StandInAnswer> six202(6, StandInAnswer::Json(ya250, 202));
    std::vector<StandInAnswer> lastAsks200(5, TooMany("5"));
    lastAsks200.push_back(TooMany("200"));
    // A failure's text cuts the body short: 400 characters of a 400 become 300, and a 202 body of
    // 250 becomes 200. The throttled text rounds the last wait up to minutes, so 200 s gives 4 and
    // 31 s gives 1.
    const std::vector<Case> cases = {
        {"200 with a body of blanks", {StandInAnswer::Json("   ")}, {}, {}, {}},
        {"200 with an object", {StandInAnswer::Json(R"({"a":1.50})")}, {}, R"({"a":1.50})", {}},
        {"204", {StandInAnswer::Status(204)}, {}, {}, {}},
        // The answer is read as text: no byte-order mark, a byte of another encoding one U+FFFD.
        {"200 with a byte-order mark", {StandInAnswer::Json("\xEF\xBB\xBF{\"a\":1}")}, {}, R"({"a":1})", {}},
        {"200 with a byte-order mark and blanks", {StandInAnswer::Json("\xEF\xBB\xBF  ")}, {}, {}, {}},
        {"200 with a byte of another encoding", {StandInAnswer::Json("[\"\xCF\"]")}, {}, R"(["\uFFFD"])", {}},
        {"400 with a byte of another encoding",
         {StandInAnswer::Status(400, "bad \xCF")},
         "HTTP 400: bad \uFFFD",
         {},
         {}},
        {"429 Retry-After 0", {TooMany("0"), StandInAnswer::Json("[1]")}, {}, "[1]", SecsList({2})},
        {"429 Retry-After 5", {TooMany("5"), StandInAnswer::Json("[1]")}, {}, "[1]", SecsList({6})},
        {"429 Retry-After 200", {TooMany("200"), StandInAnswer::Json("[1]")}, {}, "[1]", SecsList({120})},
        {"429 without Retry-After",
         {TooMany(std::nullopt), StandInAnswer::Json("[1]")},
         {},
         "[1]",
         SecsList({31})},
        {"429 Retry-After as a date",
         {TooMany("Wed, 21 Oct 2015 07:28:00 GMT"), StandInAnswer::Json("[1]")},
         {},
         "[1]",
         SecsList({31})},
        // Throttled is not "no data": the caller would take it for the end of a list.
        {"six times 429", sixTooMany, ThrottledText(1), {}, SecsList({31, 31, 31, 31, 31, 31})},
        {"six times 429, the last asking for 200 s",
         lastAsks200,
         ThrottledText(4),
         {},
         SecsList({6, 6, 6, 6, 6, 120})},
        {"401", {StandInAnswer::Status(401, "bad token")}, "Токен WB неверный или истёк (401).", {}, {}},
        {"403", {StandInAnswer::Status(403, "no rights")}, "У токена WB нет нужных прав. Проверьте.", {}, {}},
        {"400", {StandInAnswer::Status(400, ya400)}, "HTTP 400: " + ya300, {}, {}},
        {"413", {StandInAnswer::Status(413, "too large")}, "HTTP 413: too large", {}, {}},
        {"202 at every attempt", six202, "HTTP 202: " + Repeat("я", 200), {}, SecsList({5, 7, 9, 11, 13})},
        {"500 then 200", {StandInAnswer::Status(500), StandInAnswer::Json("{}")}, {}, "{}", SecsList({5})},
        {"404 then 201 then 200",
         {StandInAnswer::Status(404), StandInAnswer::Json("{}", 201), StandInAnswer::Json("{}")},
         {},
         "{}",
         SecsList({5, 7})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        // Waits are cleared and the clock is reinstalled, so each case's waits and gate pacing
        // start from nothing.
        clock->ClearWaits();
        clock.Reinstall();
        for (const StandInAnswer& a : c.answers)
            standIn.Enqueue("POST", "/x", a);

        std::optional<std::string> failure, result;
        try {
            const WbApi::Answer answer = Post().get();
            // An answer with no data stays empty, so such cases expect no result at all.
            if (answer) result = WriteJson(*answer);
        } catch (const WbError& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(clock->Waits(), c.waits);
        // Each queued answer serves exactly one attempt: an extra or missing retry shows up here.
        EXPECT_EQ(standIn.RequestCount(), c.answers.size());
    }
}

// What answers 200 with something that is not JSON is not the marketplace's API (a proxy's or an
// antivirus' page, the marketplace's own page of maintenance): the seller hears that, not the reader's
// words, and nothing of the page.
TEST_F(WbApiRequestTest, AnAnswerThatIsNotJsonIsNotData) {
    // The one text a seller sees for any 200 answer that does not parse, whatever the parser said.
    const char* kNotData =
        "WB прислал вместо данных что-то другое — так бывает, когда ответ подменяет прокси или антивирус, "
        "или у WB идут технические работы. Повторите позже.";
    // A maintenance HTML page, JSON cut off mid-array, and a byte-order mark followed by garbage.
    for (const char* body : {"<html><head><title>Технические работы</title></head><body>…</body></html>",
                             R"({"cards":[{"nmID":1},)", "\xEF\xBB\xBFnull garbage"}) {
        SCOPED_TRACE(body);
        standIn.Clear();
        standIn.Enqueue("POST", "/x", StandInAnswer::Json(body));
        try {
            Post().get();
            ADD_FAILURE() << "no failure";
        } catch (const WbError& e) {
            EXPECT_STREQ(e.what(), kNotData);
        }
        // A body that is not JSON is not retried.
        EXPECT_EQ(standIn.RequestCount(), 1u);
    }
    // The reader itself keeps its own words for what is not an answer of the marketplace.
    EXPECT_THROW(ParseJson("<html>"), JsonError);
}

// The 500-character body is cut to 200 characters in the log (150 "ж" and 50 "q"), while the text
// shown to the seller quotes none of it.
TEST_F(WbApiRequestTest, RightsRefusalLogsTwoHundredCharactersAndShowsNone) {
    const std::string answer = Repeat("ж", 150) + Repeat("q", 350);
    standIn.Enqueue("POST", "/x", StandInAnswer::Status(403, answer));
    try {
        Post().get();
        FAIL() << "no failure";
    } catch (const WbError& e) {
        EXPECT_STREQ(e.what(), "У токена WB нет нужных прав. Проверьте.");
        EXPECT_STREQ(e.Kind(), "WbError");
    }
    // LogLines drops the 20-character time stamp, leaving only the message to compare.
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Ошибка прав WB (403) на " + Content() +
                                                   "/x: " + Repeat("ж", 150) + Repeat("q", 50)});
}

TEST_F(WbApiRequestTest, WireCarriesTheTrimmedTokenAndContentOnlyWithABody) {
    standIn.SetDefault("POST", "/x", StandInAnswer::Status(204));
    standIn.SetDefault("GET", "/x", StandInAnswer::Status(204));
    Post(R"({"ключ":"значение"})").get();
    // An empty body must go out without a Content-Type.
    Post("").get();
    // An interval of 0 means this GET never waits for the gate.
    WbApi::RequestAsync(Content(), "GET", "/x", "", std::string(kToken), WbApi::Gate::Content, 0).get();

    const auto r = standIn.Requests();
    ASSERT_EQ(r.size(), 3u);
    for (const StandInRequest& q : r) {
        EXPECT_EQ(q.Header("Authorization"), "Bearer " + std::string(kBareToken));
        EXPECT_EQ(q.Header("Accept"), "application/json");
    }
    EXPECT_EQ(r[0].body, R"({"ключ":"значение"})");
    EXPECT_EQ(r[0].Header("Content-Type"), "application/json; charset=utf-8");
    for (const StandInRequest& q : {r[1], r[2]}) {
        EXPECT_EQ(q.body, "") << q.method;
        EXPECT_FALSE(q.Header("Content-Type")) << q.method;
    }
    EXPECT_EQ(r[2].method, "GET");
}

// Parameters keep the order they were added in and are percent-encoded as UTF-8. An empty optional
// still appears, as "none=".
TEST_F(WbApiRequestTest, SendAppendsTheQueryInTheOrderGiven) {
    standIn.SetDefault("GET", "/api/v3/orders", StandInAnswer::Json(R"({"orders":[]})"));
    UrlQuery query;
    query.Add("dateFrom", std::int64_t{1709337600})
        .Add("next", " /с")
        .Add("none", std::optional<std::string>());
    const auto orders = standIn.ApiUrl(Api::Orders);
    WbApi::SendAsync(orders, "GET", "/api/v3/orders", query, "", std::string(kToken),
                     WbApi::Gate::Marketplace, 0.35)
        .get();
    // With an empty query nothing is appended, so the target is the bare path behind the orders
    // base's prefix.
    WbApi::SendAsync(orders, "GET", "/api/v3/orders", UrlQuery(), "", std::string(kToken),
                     WbApi::Gate::Marketplace, 0.35)
        .get();

    const auto r = standIn.Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].query, "dateFrom=1709337600&next=%20%2F%D1%81&none=");
    EXPECT_EQ(r[1].target, "/marketplace-api/api/v3/orders");
}

TEST_F(WbApiRequestTest, TimeOutsAndLostConnectionsAreTriedAgainAfterFiveSeconds) {
    // A real client time-out: long enough that a loaded machine still answers the quick requests in
    // time, far enough below the slow answer's delay to be unambiguous.
    Endpoints::SetTimeout(Endpoints::Exchange::Shared, 1500ms);
    // 5 s is far past the 1.5 s client time-out set just above, so this answer always times out.
    const StandInAnswer slow = StandInAnswer::Json("{}").Delay(5s);
    struct Case {
        const char* name;
        std::vector<StandInAnswer> answers;
        std::optional<std::string> failure;
        std::vector<Duration> waits;
    };
    // Five 502s and then a time-out use all six attempts. The waits grow by 2 s from 5 s, as for
    // other retried statuses.
    std::vector<StandInAnswer> sixthSlow(5, StandInAnswer::Status(502));
    sixthSlow.push_back(slow);
    const std::vector<Case> cases = {
        {"time-out, then an answer", {slow, StandInAnswer::Json("{}")}, {}, SecsList({5})},
        {"time-out on the sixth attempt", sixthSlow,
         "Таймаут соединения с WB: WB не отвечает — проверьте подключение к интернету и повторите через "
         "несколько "
         "минут.",
         SecsList({5, 7, 9, 11, 13})},
        {"a transfer broken off, then an answer",
         {StandInAnswer::Drop(), StandInAnswer::Json("{}")},
         {},
         SecsList({5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        clock->ClearWaits();
        for (const StandInAnswer& a : c.answers)
            standIn.Enqueue("POST", "/x", a);
        std::optional<std::string> failure;
        try {
            EXPECT_TRUE(Post().get());
        } catch (const WbError& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(clock->Waits(), c.waits);
        EXPECT_EQ(standIn.RequestCount(), c.answers.size());
    }
}

TEST_F(WbApiRequestTest, ConnectionFailuresSayTheirCauseAndWhatToDo) {
    // Under Wine a certificate no authority signed would be accepted, so the certificate case
    // could not fail as expected.
    if (RunningUnderWine()) GTEST_SKIP() << "Wine's Schannel does not check the server's certificate";
    UntrustedTlsServer untrusted;
    ASSERT_TRUE(untrusted.Valid());
    for (int i = 0; i < 6; ++i)
        standIn.Enqueue("POST", "/x", StandInAnswer::Drop());
    const std::vector<Duration> fiveRetries = SecsList({5, 5, 5, 5, 5});
    struct Case {
        const char* name;
        std::string base;
        std::string failure;
        std::vector<Duration> waits;
    };
    // A refused connection, a name that does not resolve, a cut-off transfer and HTTPS spoken to a
    // plain-HTTP port are all retried five times, 5 s apart. A failed certificate check is not
    // retried.
    const std::vector<Case> cases = {
        {"refused", ClosedPortUrl(),
         "Нет соединения с WB: сервер WB не принимает соединение — проверьте интернет, прокси и брандмауэр и "
         "повторите позже.",
         fiveRetries},
        {"a name that does not resolve", "http://wb.invalid",
         "Нет соединения с WB: не найден адрес сервера WB — проверьте подключение к интернету и повторите.",
         fiveRetries},
        {"broken off", Content(),
         "Нет соединения с WB: соединение обрывается — проверьте подключение к интернету и повторите позже.",
         fiveRetries},
        {"no TLS where TLS was asked for", "https://127.0.0.1:" + std::to_string(standIn.Port()),
         "Нет соединения с WB: защищённое соединение (HTTPS) не устанавливается — проверьте дату и время "
         "компьютера, прокси и антивирус и повторите позже.",
         fiveRetries},
        // Asking again cannot change a refused certificate: the seller hears of it at once.
        {"a certificate no authority signed",
         untrusted.BaseUrl(),
         "Нет соединения с WB: сертификат сервера не прошёл проверку — проверьте дату и время компьютера; "
         "антивирус или прокси, подменяющий HTTPS, тоже даёт эту ошибку.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock->ClearWaits();
        clock.Reinstall();
        try {
            WbApi::RequestAsync(c.base, "POST", "/x", "{}", std::string(kToken), WbApi::Gate::Content, 0.7)
                .get();
            ADD_FAILURE() << "no failure";
        } catch (const WbError& e) {
            EXPECT_EQ(e.what(), c.failure);
        }
        EXPECT_EQ(clock->Waits(), c.waits);
    }
    // Six requests, all from the "broken off" case.
    EXPECT_EQ(standIn.RequestCount(), 6u);
    // The certificate check fails during the handshake, so the untrusted server never sees a
    // request.
    EXPECT_EQ(untrusted.Requests(), 0u);
}

// The observer of the thread that starts a request hears of each next attempt, on the request's own
// thread, and once more when the request got through; the calls that start threads of their own take
// it along.
TEST_F(WbApiRequestTest, TheRetryObserverHearsOfEachNextAttempt) {
    Endpoints::SetTimeout(Endpoints::Exchange::Shared, 1500ms);
    struct Heard {
        std::mutex mu;
        std::vector<std::string> notices;
    };
    // Shared ownership, because the observer may run on other threads, including threads the calls
    // start themselves.
    const auto heard = std::make_shared<Heard>();
    // Registers the observer for the current thread while scope lives. A notice either tells
    // attempt n of 6 with its cause, or, once answered, which attempt got through.
    const WbApi::RetryScope scope([heard](const WbApi::RetryNotice& n) {
        const std::lock_guard lock(heard->mu);
        heard->notices.push_back(n.answered ? "answered " + std::to_string(n.attempt)
                                            : std::to_string(n.attempt) + "/" + std::to_string(n.of) + " " +
                                                  n.cause);
    });
    // Takes and empties what was heard so far, under the same lock the observer uses.
    const auto notices = [heard] {
        const std::lock_guard lock(heard->mu);
        return std::exchange(heard->notices, {});
    };
    struct Case {
        const char* name;
        std::vector<StandInAnswer> answers;
        std::vector<std::string> notices;
    };
    // An answer at the first attempt produces no notice at all; "answered" follows only after at
    // least one retry.
    const std::vector<Case> cases = {
        {"answered at once", {StandInAnswer::Json("{}")}, {}},
        {"500 six times",
         std::vector<StandInAnswer>(6, StandInAnswer::Status(500)),
         {"2/6 WB ответил ошибкой 500", "3/6 WB ответил ошибкой 500", "4/6 WB ответил ошибкой 500",
          "5/6 WB ответил ошибкой 500", "6/6 WB ответил ошибкой 500"}},
        {"a hang, a drop and a 429, then an answer",
         {StandInAnswer::Json("{}").Delay(5s), StandInAnswer::Drop(), TooMany("1"),
          StandInAnswer::Status(204)},
         {"2/6 WB не ответил", "3/6 соединение с WB оборвалось", "4/6 WB ограничивает частоту запросов",
          "answered 4"}},
        // The sixth 429 still waits, but no seventh attempt is announced.
        {"429 six times",
         std::vector<StandInAnswer>(6, TooMany("1")),
         {"2/6 WB ограничивает частоту запросов", "3/6 WB ограничивает частоту запросов",
          "4/6 WB ограничивает частоту запросов", "5/6 WB ограничивает частоту запросов",
          "6/6 WB ограничивает частоту запросов"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        // The clock is reinstalled so each case's first request is not paced against the previous
        // case.
        clock.Reinstall();
        for (const StandInAnswer& a : c.answers)
            standIn.Enqueue("POST", "/x", a);
        try {
            Post().get();
        } catch (const WbError&) {
        }
        EXPECT_EQ(notices(), c.notices);
    }

    // Every call that starts a thread of its own takes the observer along, the collector's included;
    // a thread without an observer hears nothing.
    standIn.Clear();
    // The card reader runs on a thread of its own, yet the 502 retry still reaches this thread's
    // observer.
    standIn.Enqueue("POST", "/content/v2/get/cards/list", StandInAnswer::Status(502));
    standIn.Enqueue("POST", "/content/v2/get/cards/list", StandInAnswer::Json(R"({"cards":[]})"));
    WbApi::CardsAsync(std::string(kToken)).get();
    EXPECT_EQ(notices(), (std::vector<std::string>{"2/6 WB ответил ошибкой 502", "answered 2"}));

    standIn.Enqueue("GET", "/api/v3/orders", StandInAnswer::Status(503));
    standIn.Enqueue("GET", "/api/v3/orders", StandInAnswer::Json(R"({"orders":[]})"));
    // The collector's orders request likewise carries the observer to its own thread.
    HmCollector collector{std::string(kToken)};
    collector.FeedWindowAsync("2026-01-01", "2026-01-28").get();
    EXPECT_EQ(notices(), (std::vector<std::string>{"2/6 WB ответил ошибкой 503", "answered 2"}));

    standIn.Enqueue("POST", "/x", StandInAnswer::Status(500));
    standIn.Enqueue("POST", "/x", StandInAnswer::Json("{}"));
    // A thread started here without its own scope hears nothing, even though it retries a 500.
    std::async(std::launch::async, [&] { Post().get(); }).get();
    EXPECT_TRUE(notices().empty());
}

// A virtual clock whose n-th wait is where the caller cancels.
class CancelOnWait : public VirtualClock {
public:
    // n counts from 1, so n = 1 cancels during the first wait.
    CancelOnWait(std::stop_source& source, int n) : source_(source), n_(n) {}
    bool SleepFor(Duration d, std::stop_token stop) override {
        // Stop is requested before the base sleep starts, so the wait sees a token that is already
        // stopped.
        if (++seen_ == n_) source_.request_stop();
        return VirtualClock::SleepFor(d, stop);
    }

private:
    std::stop_source& source_;
    int n_;
    int seen_ = 0;
};

// The first answer (500, 429 or a dropped connection) always leads to a wait. Cancelling during
// that wait ends the request with CancelledError, without a second attempt.
TEST_F(WbApiRequestTest, CancellationEndsAnyWaitWithoutAnotherAttempt) {
    for (StandInAnswer first : {StandInAnswer::Status(500), TooMany("3"), StandInAnswer::Drop()}) {
        // A dropped answer has no status worth naming.
        SCOPED_TRACE(first.drop ? "dropped" : std::to_string(first.status));
        standIn.Clear();
        clock.Reinstall();
        standIn.Enqueue("POST", "/x", first);
        standIn.SetDefault("POST", "/x", StandInAnswer::Json("{}"));
        std::stop_source source;
        CancelOnWait cancelling(source, 1);
        // The cancelling clock takes over for this call; the fixture's clock is put back right
        // after.
        Clock::Install(&cancelling);
        EXPECT_THROW(Post("{}", source.get_token()).get(), CancelledError);
        Clock::Install(&*clock);
        EXPECT_EQ(standIn.RequestCount(), 1u);
    }
}

TEST_F(WbApiRequestTest, CancellationDuringTheExchangeIsNeitherATimeOutNorRetried) {
    Endpoints::SetTimeout(Endpoints::Exchange::Shared, 60s);
    standIn.Enqueue("POST", "/x", StandInAnswer::Held());
    std::stop_source source;
    auto pending = Post("{}", source.get_token());
    ASSERT_TRUE(standIn.WaitForRequests(1));
    source.request_stop();
    EXPECT_THROW(pending.get(), CancelledError);
    standIn.ReleaseHeld();
    EXPECT_EQ(standIn.RequestCount(), 1u);
    // No retry wait happened: cancellation is not treated as a time-out.
    EXPECT_TRUE(clock->Waits().empty());

    // Cancelled before it starts: nothing goes out.
    EXPECT_THROW(Post("{}", source.get_token()).get(), CancelledError);
    EXPECT_EQ(standIn.RequestCount(), 1u);
}

// The gate spaces the start times of requests, not their completions: the second goes out 0.7 s
// after the first while the first is still held.
TEST_F(WbApiRequestTest, SecondRequestOnAGateStartsAnIntervalAfterTheFirst) {
    // The first is still in flight when the second starts: only the pacing is one at a time.
    standIn.Enqueue("POST", "/x", StandInAnswer::Held());
    standIn.SetDefault("POST", "/x", StandInAnswer::Json("{}"));
    auto first = Post();
    ASSERT_TRUE(standIn.WaitForRequests(1));
    Post().get();
    standIn.ReleaseHeld();
    first.get();

    const auto r = standIn.Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(Since(r[0].at), Duration::zero());
    EXPECT_EQ(r[1].at - r[0].at, Secs(0.7));
    EXPECT_EQ(clock->Waits(), SecsList({0.7}));
}

// Each gate keeps its own last call and interval, and the calls below run in virtual time.
TEST_F(WbApiRequestTest, EachGatePacesOnlyItsOwnCallers) {
    standIn.SetDefault("POST", "/x", StandInAnswer::Json("{}"));
    const auto send = [&](Api api, WbApi::Gate gate, double interval) {
        WbApi::RequestAsync(standIn.ApiUrl(api), "POST", "/x", "", std::string(kToken), gate, interval).get();
    };
    send(Api::Content, WbApi::Gate::Content, 0.7);
    send(Api::Orders, WbApi::Gate::Marketplace, 0.35);  // another gate: no wait
    send(Api::Analytics, WbApi::Gate::Analytics, 0);    // nor here
    send(Api::Analytics, WbApi::Gate::Analytics, 0);    // no interval, no wait
    // No time has passed since the first marketplace call, so the wait is the full 0.35 s, and the
    // clock moves to 0.35 s.
    send(Api::Orders, WbApi::Gate::Marketplace, 0.35);  // 0.35 s
    // The content gate's last call was at 0, so 0.7 - 0.35 = 0.35 s remain.
    send(Api::Content, WbApi::Gate::Content, 0.7);      // 0.35 s left of 0.7 s
    EXPECT_EQ(clock->Waits(), SecsList({0.35, 0.35}));

    // A clock set back an hour does not turn the next wait into an hour.
    clock->Advance(-1h);
    clock->ClearWaits();
    send(Api::Content, WbApi::Gate::Content, 0.7);
    EXPECT_EQ(clock->Waits(), SecsList({0.7}));
}

// A virtual clock whose waits stay blocked (in real time) until the test opens it.
class ClosedClock : public VirtualClock {
public:
    // Counts each sleeper, then blocks in real time until Open. It returns false if stop is
    // requested while blocked, without advancing virtual time.
    bool SleepFor(Duration d, std::stop_token stop) override {
        {
            std::unique_lock lock(mu_);
            ++sleepers_;
            cv_.notify_all();
            if (!cv_.wait(lock, stop, [&] { return open_; })) return false;
        }
        return VirtualClock::SleepFor(d, stop);
    }
    // Waits up to 10 s of real time for n sleepers to arrive, so a stuck test fails instead of
    // hanging.
    bool WaitForSleepers(int n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 10s, [&] { return sleepers_ >= n; });
    }
    void Open() {
        std::lock_guard lock(mu_);
        open_ = true;
        cv_.notify_all();
    }
    int Sleepers() {
        std::lock_guard lock(mu_);
        return sleepers_;
    }

private:
    std::mutex mu_;
    std::condition_variable_any cv_;
    int sleepers_ = 0;
    bool open_ = false;
};

TEST_F(WbApiRequestTest, WaitersBehindTheGatePaceFromTheLastCallBeforeThem) {
    standIn.SetDefault("POST", "/x", StandInAnswer::Json("{}"));
    ClosedClock closed;
    Clock::Install(&closed);
    // Closed does not matter here, because the first call on a gate does not sleep.
    Post().get();  // the gate's first call: no wait
    closed.Advance(200ms);

    // 200 ms of the 0.7 s have passed, so A sleeps the remaining 0.5 s while it holds the gate.
    auto a = Post();  // 0.5 s left: waits holding the gate
    ASSERT_TRUE(closed.WaitForSleepers(1));
    std::stop_source cancelB;
    // B and C queue behind A for the gate.
    auto b = Post("{}", cancelB.get_token());
    auto c = Post();
    cancelB.request_stop();  // B gives up waiting for the gate
    EXPECT_THROW(b.get(), CancelledError);
    // B left while waiting for the gate and never reached the clock, so A is still the only
    // sleeper.
    EXPECT_EQ(closed.Sleepers(), 1);
    // Opening lets A sleep its 0.5 s and send; then C takes the gate.
    closed.Open();
    a.get();
    c.get();
    Clock::Install(&*clock);

    // C took the gate after A and paced from A's last call: a full 0.7 s.
    EXPECT_EQ(closed.Waits(), SecsList({0.5, 0.7}));
    EXPECT_EQ(standIn.RequestCount(), 3u);
}

// The gate's last call belongs to the clock that timed it: on a clock installed since, the first call
// does not wait, however the two clocks' times compare (here the new one shows an hour earlier).
TEST_F(WbApiRequestTest, AClockInstalledSinceTheLastCallStartsTheGateAfresh) {
    standIn.SetDefault("POST", "/x", StandInAnswer::Json("{}"));
    Post().get();
    // The new clock shows an hour earlier than the one that timed the gate's last call.
    VirtualClock earlier(clock->Now() - std::chrono::hours(1));
    Clock::Install(&earlier);
    // This is the first call on the new clock, so it does not wait; the next call waits the full
    // 0.7 s.
    Post().get();
    Post().get();
    Clock::Install(&*clock);
    EXPECT_EQ(earlier.Waits(), SecsList({0.7}));
    EXPECT_EQ(standIn.RequestCount(), 3u);
}

}  // namespace
}  // namespace hm::test
