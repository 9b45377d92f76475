#include "marketplace/WbApi.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "common/Clock.h"
#include "common/Endpoints.h"
#include "common/FileIo.h"
#include "common/HttpClient.h"
#include "common/SecretMask.h"
#include "common/Text.h"
#include "marketplace/WbApiCore.h"
#include "reporting/HmLog.h"

namespace hm::WbApi {

namespace {

using namespace std::chrono_literals;

constexpr int kAttempts = 6;

struct GateState {
    std::mutex mu;
    std::condition_variable_any cv;
    bool busy = false;
    // Read and written only by the holder of the gate; nothing yet means the first call never waits.
    std::optional<TimePoint> last;
    // The clock's install count when `last` was taken: a call timed on a clock since replaced is none.
    std::uint64_t lastClock = 0;
};

GateState& StateOf(Gate gate) {
    // Kept for the life of the process: calls still running on their threads at exit may touch them.
    static auto* gates = new std::array<GateState, 4>;
    return (*gates)[static_cast<std::size_t>(gate)];
}

// Holds a gate until the end of the scope, however the scope ends.
class GateHold {
public:
    GateHold(GateState& g, std::stop_token stop) : g_(g) {
        std::unique_lock lock(g_.mu);
        if (!g_.cv.wait(lock, stop, [&] { return !g_.busy; })) throw CancelledError();
        g_.busy = true;
    }
    ~GateHold() {
        {
            std::lock_guard lock(g_.mu);
            g_.busy = false;
        }
        // All waiters, not one: a test's reset may be among them and must not swallow the wake-up.
        g_.cv.notify_all();
    }
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;

private:
    GateState& g_;
};

struct Clients {
    std::mutex mu;
    // Shared by every call so that connections to the hosts stay open between requests; made again when
    // the endpoints change. A call keeps its own reference, so a change never pulls the client from under
    // a running request.
    std::shared_ptr<HttpClient> shared;
};

Clients& TheClients() {
    static auto* clients = [] {
        auto* made = new Clients;
        Endpoints::WhenChanged([made] {
            std::shared_ptr<HttpClient> old;
            {
                std::lock_guard lock(made->mu);
                old = std::move(made->shared);
            }
        });
        return made;
    }();
    return *clients;
}

std::shared_ptr<HttpClient> SharedClient() {
    Clients& c = TheClients();
    std::lock_guard lock(c.mu);
    if (!c.shared) c.shared = std::make_shared<HttpClient>(Endpoints::Timeout(Endpoints::Exchange::Shared));
    return c.shared;
}

void Wait(Duration d, std::stop_token stop) {
    if (!Clock::SleepFor(d, std::move(stop))) throw CancelledError();
}

std::string HttpText(long status, std::string_view answer, std::size_t units) {
    return "HTTP " + std::to_string(status) + ": " + Trunc(answer, units);
}

// The last word of a request that could not get through, with what the seller can do about it; each
// starts with the words the program has always shown for it.
std::string NoConnectionText(HttpFailure cause) {
    switch (cause) {
        case HttpFailure::Certificate:
            return "Нет соединения с WB: сертификат сервера не прошёл проверку — проверьте дату и время "
                   "компьютера; антивирус или прокси, подменяющий HTTPS, тоже даёт эту ошибку.";
        case HttpFailure::NameResolution:
            return "Нет соединения с WB: не найден адрес сервера WB — проверьте подключение к интернету и "
                   "повторите.";
        case HttpFailure::NoConnection:
            return "Нет соединения с WB: сервер WB не принимает соединение — проверьте интернет, прокси и "
                   "брандмауэр и повторите позже.";
        case HttpFailure::Broken:
            return "Нет соединения с WB: соединение обрывается — проверьте подключение к интернету и "
                   "повторите позже.";
        case HttpFailure::Handshake:
            return "Нет соединения с WB: защищённое соединение (HTTPS) не устанавливается — проверьте дату "
                   "и время компьютера, прокси и антивирус и повторите позже.";
        case HttpFailure::Other:
            break;
    }
    return "Нет соединения с WB: проверьте подключение к интернету и повторите позже.";
}

// Why an attempt is being made again, as the status bar shows it beside the attempt's number.
std::string RetryCause(HttpFailure cause) {
    switch (cause) {
        case HttpFailure::NameResolution:
            return "не найден адрес WB";
        case HttpFailure::Broken:
            return "соединение с WB оборвалось";
        case HttpFailure::Handshake:
            return "защищённое соединение с WB не установилось";
        default:
            return "нет соединения с WB";
    }
}

constexpr const char* kTimeoutText =
    "Таймаут соединения с WB: WB не отвечает — проверьте подключение к интернету и повторите через несколько "
    "минут.";

// An answer of status 200 that is not JSON did not come from the marketplace's API as such: something on
// the way answered in its place, or the marketplace shows a page of its own.
constexpr const char* kNotDataText =
    "WB прислал вместо данных что-то другое — так бывает, когда ответ подменяет прокси или антивирус, или у "
    "WB идут технические работы. Повторите позже.";

// Six answers 429 in a row: the marketplace keeps the program out for now, and says for how long.
std::string ThrottledText(std::int64_t retryAfterSeconds) {
    const std::int64_t minutes =
        std::max<std::int64_t>(1, retryAfterSeconds / 60 + (retryAfterSeconds % 60 != 0));
    return "WB ограничивает частоту запросов (429): запрос не прошёл и с шестой попытки. Повторите через " +
           std::to_string(minutes) + " мин.";
}

Json ParseAnswer(const std::string& text) {
    try {
        return ParseJson(text);
    } catch (const JsonError&) {
        throw WbError(kNotDataText);
    }
}

}  // namespace

namespace Core {

void Pace(Gate gate, double minInterval, std::stop_token stop) {
    GateState& g = StateOf(gate);
    GateHold hold(g, stop);
    if (g.last && g.lastClock == Clock::Installs()) {
        const Duration interval = std::chrono::round<Duration>(std::chrono::duration<double>(minInterval));
        // A clock set back since the last call must not stretch the wait beyond the interval itself.
        const Duration remaining = std::min(interval, interval - (Clock::Now() - *g.last));
        if (remaining > Duration::zero()) Wait(remaining, stop);
    }
    g.last = Clock::Now();
    g.lastClock = Clock::Installs();
}

std::string Authorization(std::string_view token) {
    // Whatever goes out as a token is a secret, also one that no cabinet has stored yet (the cabinet
    // dialog's check): an answer that echoes it must not show it anywhere.
    SecretMask::Remember(token);
    return "Bearer " + std::string(TrimView(token));
}

std::chrono::milliseconds SellerInfoTimeout() {
    return Endpoints::Timeout(Endpoints::Exchange::SellerInfo);
}

Answer Request(const std::string& base, const std::string& method, const std::string& path,
               const std::string& body, const std::string& token, Gate gate, double minInterval,
               std::stop_token stop) {
    Pace(gate, minInterval, stop);
    const std::shared_ptr<HttpClient> http = SharedClient();

    HttpRequest request(method, base + path,
                        {{"Authorization", Authorization(token)}, {"Accept", "application/json"}}, body);
    if (!body.empty()) request.headers.push_back({"Content-Type", "application/json; charset=utf-8"});

    // The observer hears of each next attempt, and once more when a request that was tried again got
    // its answer.
    bool retried = false;
    const auto retrying = [&retried](int attempt, std::string cause) {
        retried = true;
        NotifyRetry({attempt + 1, kAttempts, std::move(cause), false});
    };
    const auto answered = [&retried](int attempt) {
        if (retried) NotifyRetry({attempt, kAttempts, {}, true});
    };
    // What the last answer 429 asked for; without a readable number, 30 s.
    std::int64_t retryAfter = 30;

    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        HttpResponse response;
        try {
            response = http->Send(request, stop);
            HearClock(response);
        } catch (const HttpTimeoutError&) {
            if (attempt == kAttempts) throw WbError(kTimeoutText);
            retrying(attempt, "WB не ответил");
            Wait(5s, stop);
            continue;
        } catch (const HttpConnectionError& e) {
            // A refused certificate is refused again on every attempt: the seller hears of it at once.
            if (attempt == kAttempts || e.Cause() == HttpFailure::Certificate)
                throw WbError(NoConnectionText(e.Cause()));
            retrying(attempt, RetryCause(e.Cause()));
            Wait(5s, stop);
            continue;
        }

        // The answer as text: a byte-order mark is no part of it, and a stray byte of another encoding
        // costs one character, in the parsed value and in the messages alike.
        const std::string text = FileIo::DecodeText(response.body);
        switch (response.status) {
            case 200: {
                if (TrimView(text).empty()) {
                    answered(attempt);
                    return std::nullopt;
                }
                Json root = ParseAnswer(text);
                answered(attempt);
                return root;
            }
            case 204:
                answered(attempt);
                return std::nullopt;
            case 429: {
                // A date or no header at all reads as 30 s; the cap also keeps a huge value from overflowing.
                retryAfter = response.RetryAfterSeconds().value_or(30);
                if (attempt < kAttempts) retrying(attempt, "WB ограничивает частоту запросов");
                Wait(std::chrono::seconds(std::clamp<std::int64_t>(retryAfter, 1, 119) + 1), stop);
                continue;
            }
            case 403:
                HmLog::Write("Ошибка прав WB (403) на " + base + path + ": " + Trunc(text, 200));
                throw WbError("У токена WB нет нужных прав. Проверьте.");
            case 401:
                throw WbError("Токен WB неверный или истёк (401).");
            case 400:
            case 413:
                throw WbError(HttpText(response.status, text, 300));
            default:
                if (attempt == kAttempts) throw WbError(HttpText(response.status, text, 200));
                retrying(attempt, "WB ответил ошибкой " + std::to_string(response.status));
                Wait(std::chrono::seconds(2 * attempt + 3), stop);
                continue;
        }
    }
    // Six answers 429: no data was read, and a caller that took that for the end of the data would
    // stop a list short or skip a month. The seller learns when to try again instead.
    throw WbError(ThrottledText(retryAfter));
}

}  // namespace Core

std::future<Answer> RequestAsync(std::string base, std::string method, std::string path, std::string body,
                                 std::string token, Gate gate, double minInterval, std::stop_token cancel) {
    return RunAsync(Core::Request, std::move(base), std::move(method), std::move(path), std::move(body),
                    std::move(token), gate, minInterval, std::move(cancel));
}

std::future<Answer> SendAsync(std::string base, std::string method, std::string path, UrlQuery query,
                              std::string body, std::string token, Gate gate, double minInterval,
                              std::stop_token cancel) {
    return RequestAsync(std::move(base), std::move(method), query.AppendTo(path), std::move(body),
                        std::move(token), gate, minInterval, std::move(cancel));
}

std::string Trunc(std::string_view text, std::size_t n) {
    return std::string(Utf16Prefix(text, n));
}

}  // namespace hm::WbApi
