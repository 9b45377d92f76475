#include "common/HttpClient.h"

#include <curl/curl.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/FileIo.h"
#include "common/Text.h"
#include "platform/Platform.h"

namespace hm {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw HmError("libcurl failed to initialise");
    });
}

// Loopback never goes through a proxy: a proxy set in the environment must not swallow the local
// stand-in servers of the tests. The user's own no_proxy list is kept.
const char* NoProxyList() {
    static const std::string list = [] {
        const char* env = std::getenv("no_proxy");
        if (!env || !*env) env = std::getenv("NO_PROXY");
        std::string s = env ? env : "";
        if (s == "*") return s;
        if (!s.empty()) s += ",";
        return s + "127.0.0.1,localhost,::1";
    }();
    return list.c_str();
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

std::string_view TrimHeaderValue(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// An address as a failure names it: long enough to recognise, never a screenful.
std::string Shown(std::string_view url) {
    constexpr std::size_t kShown = 200;
    const std::string_view head = Utf16Prefix(url, kShown);
    return "«" + std::string(head) + (head.size() < url.size() ? "…»" : "»");
}

// libcurl's own words for an address it will not open ("Protocol "file" not supported or disabled")
// name neither the address nor what would do: an address from a manifest or an answer is checked here.
ArgumentError Refused(std::string_view url) {
    return ArgumentError("адрес " + Shown(url) +
                         " не открывается: программа ходит только по адресам https и http");
}

void RefuseOtherSchemes(std::string_view url) {
    const std::string_view scheme = url.substr(0, url.find(':'));
    if (!EqualsIgnoreCase(scheme, "https") && !EqualsIgnoreCase(scheme, "http")) throw Refused(url);
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// A download file that could not take the body; Download names the file.
struct FileWriteError {
    std::error_code code;
};

}  // namespace

// A certificate that was refused stays refused however often it is asked for (a wrong clock, or an
// antivirus or proxy that signs HTTPS with its own key); everything else may pass on a second try.
HttpFailure FailureOf(int curlCode, std::string_view message) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpFailure::NameResolution;
        case CURLE_COULDNT_CONNECT:
            return HttpFailure::NoConnection;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return HttpFailure::Broken;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return HttpFailure::Certificate;
        case CURLE_SSL_CONNECT_ERROR:
            // Windows' own TLS refuses an expired, revoked or untrusted certificate inside the handshake,
            // and names the reason only in the message.
            for (const char* refused : {"SEC_E_CERT", "SEC_E_UNTRUSTED_ROOT", "SEC_E_WRONG_PRINCIPAL",
                                        "SEC_E_ISSUING_CA_UNTRUSTED", "CERT_E_", "CRYPT_E_REVOKED"})
                if (message.find(refused) != std::string_view::npos) return HttpFailure::Certificate;
            return HttpFailure::Handshake;
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return HttpFailure::Handshake;
        default:
            return HttpFailure::Other;
    }
}

namespace {

void Append(Slist& list, const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) throw std::bad_alloc();
    list.release();
    list.reset(next);
}

}  // namespace

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
    for (const HttpHeader& h : headers)
        if (EqualsIgnoreCase(h.name, name)) return h.value;
    return std::nullopt;
}

std::optional<std::int64_t> HttpResponse::RetryAfterSeconds() const {
    const auto value = Header("Retry-After");
    if (!value) return std::nullopt;
    const std::string_view v = TrimHeaderValue(*value);
    // delta-seconds is digits only; a date, a sign or a fraction is not a number of seconds.
    if (!IsAsciiDigits(v)) return std::nullopt;
    return ParseInt64(v);
}

std::optional<std::chrono::sys_seconds> HttpResponse::Date() const {
    const auto value = Header("Date");
    return value ? ParseHttpDate(TrimHeaderValue(*value)) : std::nullopt;
}

std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text) {
    using namespace std::chrono;
    static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions, case-sensitive names.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        const std::string_view digits = text.substr(at, n);
        if (!IsAsciiDigits(digits)) return std::nullopt;
        return static_cast<int>(*ParseInt64(digits));
    };
    const auto index = [](const auto& names, std::string_view name) -> std::optional<unsigned> {
        for (unsigned i = 0; i < std::size(names); ++i)
            if (names[i] == name) return i;
        return std::nullopt;
    };
    const auto weekday = index(kDays, text.substr(0, 3));
    const auto mon = index(kMonths, text.substr(8, 3));
    const auto d = number(5, 2), y = number(12, 4), h = number(17, 2), mi = number(20, 2),
               sec = number(23, 2);
    if (!weekday || !mon || !d || !y || !h || !mi || !sec) return std::nullopt;
    const year_month_day date{year{*y}, month{*mon + 1}, day{static_cast<unsigned>(*d)}};
    // 60 is a leap second, which the server's clock may state.
    if (!date.ok() || *h > 23 || *mi > 59 || *sec > 60) return std::nullopt;
    if (year_month_weekday(sys_days(date)).weekday() != std::chrono::weekday(*weekday)) return std::nullopt;
    return sys_days(date) + hours(*h) + minutes(*mi) + seconds(*sec);
}

// One libcurl easy handle inside its own multi handle. The multi handle keeps the open connections
// between requests and lets a stop request wake the transfer at once.
struct HttpClient::Connection {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    Connection() {
        multi = curl_multi_init();
        easy = curl_easy_init();
        if (!multi || !easy) {
            Close();
            throw HmError("libcurl failed to create a handle");
        }
    }
    ~Connection() { Close(); }
    void Close() noexcept {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        easy = nullptr;
        multi = nullptr;
    }
};

// The state of one exchange seen by libcurl's callbacks. Callbacks must not throw into C code, so a
// failure inside one is recorded here and the transfer is aborted.
struct HttpClient::Transfer {
    CURL* easy = nullptr;
    HttpResponse response;
    Platform::NewFile* file = nullptr;
    std::optional<std::error_code> fileError;
    bool callbackFailed = false;

    static size_t OnHeader(char* data, size_t size, size_t count, void* self) noexcept {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        try {
            std::string_view line(data, n);
            if (StartsWith(line, "HTTP/")) {
                // A new status line: an interim answer (100, a followed redirect) is over.
                t->response.headers.clear();
                return n;
            }
            const size_t colon = line.find(':');
            if (colon == line.npos || colon == 0) return n;
            t->response.headers.push_back(
                {std::string(line.substr(0, colon)), std::string(TrimHeaderValue(line.substr(colon + 1)))});
            return n;
        } catch (...) {
            t->callbackFailed = true;
            return 0;
        }
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self) noexcept {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        try {
            if (t->file) {
                long status = 0;
                curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
                if (status >= 200 && status <= 299) {
                    try {
                        t->file->Write(std::string_view(data, n));
                    } catch (const std::system_error& e) {
                        t->fileError = e.code();
                        return 0;
                    }
                    return n;
                }
            }
            t->response.body.append(data, n);
            return n;
        } catch (...) {
            t->callbackFailed = true;
            return 0;
        }
    }
};

HttpClient::HttpClient(std::chrono::milliseconds timeout) : HttpClient(HttpClientOptions{timeout, false}) {}

HttpClient::HttpClient(HttpClientOptions options) : options_(options) {
    if (options_.timeout <= std::chrono::milliseconds::zero())
        throw ArgumentError("an HTTP client needs a positive time-out");
    GlobalInit();
}

HttpClient::~HttpClient() = default;

std::unique_ptr<HttpClient::Connection> HttpClient::Acquire() {
    {
        std::lock_guard lock(mu_);
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
    return std::make_unique<Connection>();
}

void HttpClient::Release(std::unique_ptr<Connection> c) {
    // More idle connections than this are left over from a burst of parallel requests; close them.
    constexpr std::size_t kMaxIdle = 8;
    std::lock_guard lock(mu_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(c));
}

HttpResponse HttpClient::Send(const HttpRequest& request, std::stop_token stop) {
    return Run(request, nullptr, std::move(stop));
}

HttpResponse HttpClient::Download(const HttpRequest& request, const std::filesystem::path& file,
                                  std::stop_token stop) {
    if (stop.stop_requested()) throw CancelledError();
    std::optional<Platform::NewFile> out;
    try {
        out.emplace(file, Platform::NewFile::Access::OwnerOnly);
    } catch (const std::system_error& e) {
        throw FileIo::FileFailure("не создан файл", file, e.code());
    }
    HttpResponse response;
    try {
        response = Run(request, &*out, std::move(stop));
    } catch (const FileWriteError& e) {
        throw FileIo::FileFailure("не записан файл", file, e.code);
    }
    try {
        out->Close();
    } catch (const std::system_error& e) {
        throw FileIo::FileFailure("не записан файл", file, e.code());
    }
    return response;
}

HttpResponse HttpClient::Run(const HttpRequest& request, Platform::NewFile* file, std::stop_token stop) {
    if (stop.stop_requested()) throw CancelledError();
    for (const HttpHeader& h : request.headers)
        if (h.name.empty() || HasLineBreak(h.name) || h.name.find(':') != h.name.npos ||
            HasLineBreak(h.value))
            // The value is left out of the message: it may be a token.
            throw ArgumentError("недопустимый заголовок HTTP «" + h.name + "»");

    RefuseOtherSchemes(request.url);

    std::unique_ptr<Connection> conn = Acquire();
    CURL* e = conn->easy;
    curl_easy_reset(e);

    Transfer t;
    t.easy = e;
    t.file = file;
    char errbuf[CURL_ERROR_SIZE] = {};

    Slist headers;
    bool hasContentType = false;
    for (const HttpHeader& h : request.headers) {
        if (EqualsIgnoreCase(h.name, "Content-Type")) hasContentType = true;
        // "Name;" is libcurl's way to send a header with an empty value ("Name:" would remove it).
        Append(headers, h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    // libcurl would otherwise add a form content type to every POST and wait for 100-continue on
    // large bodies.
    if (!hasContentType) Append(headers, "Content-Type:");
    Append(headers, "Expect:");

    const bool https = StartsWith(request.url, "https://");
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    // Certificate checks are always on; there is deliberately no way to turn them off.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_NOPROXY, NoProxyList());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    if (options_.followRedirects) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 50L);
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    const std::string& m = request.method;
    const bool sendsBody = !request.body.empty() || m == "POST" || m == "PUT" || m == "PATCH";
    if (m == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
        if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    } else if (m == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }

    // The transfer runs in the connection's multi handle so that a stop request can wake its wait at
    // once instead of at libcurl's next progress tick.
    if (curl_multi_add_handle(conn->multi, e) != CURLM_OK) throw HmError("libcurl refused the transfer");
    CURLcode result = CURLE_OK;
    bool done = false;
    bool cancelled = false;
    bool multiFailed = false;
    {
        CURLM* multi = conn->multi;
        std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
        while (true) {
            if (stop.stop_requested()) {
                cancelled = true;
                break;
            }
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                multiFailed = true;
                break;
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
                    result = msg->data.result;
                    done = true;
                }
            }
            if (done) break;
            if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
                multiFailed = true;
                break;
            }
        }
    }
    // Removing an unfinished transfer closes its connection; a finished one goes back to the pool.
    curl_multi_remove_handle(conn->multi, e);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string reached = effective ? effective : request.url;
    Release(std::move(conn));

    // A stop request wins over whatever else ended the transfer, a time-out included.
    if (cancelled || (result != CURLE_OK && stop.stop_requested())) throw CancelledError();
    if (multiFailed) throw HttpConnectionError("libcurl multi interface failed");
    if (t.callbackFailed) throw std::bad_alloc();
    if (t.fileError) throw FileWriteError{*t.fileError};
    if (result != CURLE_OK) {
        const std::string message = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(result));
        switch (result) {
            case CURLE_OPERATION_TIMEDOUT:
                throw HttpTimeoutError(message);
            case CURLE_UNSUPPORTED_PROTOCOL:
                // Only a followed redirect gets here: the request's own address was checked before.
                throw Refused(reached);
            case CURLE_URL_MALFORMAT:
                throw ArgumentError("адрес " + Shown(request.url) + " записан с ошибкой");
            case CURLE_BAD_FUNCTION_ARGUMENT:
                throw ArgumentError(message);
            default:
                throw HttpConnectionError(message, FailureOf(result, message));
        }
    }
    t.response.status = status;
    return std::move(t.response);
}

}  // namespace hm
