#pragma once
// The program's HTTP client over libcurl: telemetry, the update check and download, and the marketplace
// client all talk through it. One client object stands for one configured client of the program (its
// time-out, its pool of open connections); it is synchronous and may be used from many threads at once.
//
// Failures are exceptions that tell three cases apart:
//   CancelledError      — the caller's stop token was triggered (also when a time-out happened together);
//   HttpTimeoutError    — the client's own time-out for the whole exchange ran out;
//   HttpConnectionError — anything below HTTP (name resolution, refused, reset, TLS, a broken transfer),
//                         with its cause (HttpFailure), a refused certificate told apart from the rest.
// Any HTTP status is an answer, never a failure. A malformed or unsupported URL, or a header carrying a
// line break, is an ArgumentError; a download file that cannot be made or written is an IoError.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Error.h"

namespace hm {
// What a transfer that libcurl failed with this code and message came to.
HttpFailure FailureOf(int curlCode, std::string_view message);
}  // namespace hm

namespace hm::Platform {
class NewFile;
}

namespace hm {

struct HttpHeader {
    std::string name;
    std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

struct HttpRequest {
    HttpRequest() = default;
    HttpRequest(std::string method_, std::string url_, HttpHeaders headers_ = {}, std::string body_ = {})
        : method(std::move(method_)),
          url(std::move(url_)),
          headers(std::move(headers_)),
          body(std::move(body_)) {}

    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    // Sent as the request content when not empty. An empty body sends no content and no content type
    // (a POST then says Content-Length: 0).
    std::string body;
};

struct HttpResponse {
    long status = 0;
    // The headers of the final answer, in the order received.
    HttpHeaders headers;
    std::string body;

    // The first header of that name, compared ignoring case; nothing when absent.
    std::optional<std::string> Header(std::string_view name) const;
    // Retry-After when it holds a number of seconds; nothing when absent, a date or unreadable.
    std::optional<std::int64_t> RetryAfterSeconds() const;
    // The time the server states it sent the answer at (its Date header); nothing when absent or not
    // an HTTP date in the form ParseHttpDate reads.
    std::optional<std::chrono::sys_seconds> Date() const;
};

// An HTTP date in its preferred form, "Sun, 06 Nov 1994 08:49:37 GMT", the form every server of today
// sends. Anything else, the two obsolete forms and a weekday that does not fit the date included, gives
// nothing: a conclusion drawn from a date must not rest on a guess at what it meant.
std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text);

struct HttpClientOptions {
    // Covers the whole exchange: connecting, sending, the answer's headers and its whole body.
    std::chrono::milliseconds timeout{100'000};
    // Off by default, as libcurl has it; when on, an https address is never redirected to plain http.
    bool followRedirects = false;
};

class HttpClient {
public:
    explicit HttpClient(std::chrono::milliseconds timeout);
    explicit HttpClient(HttpClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // One exchange; the whole answer body is read into the response.
    HttpResponse Send(const HttpRequest& request, std::stop_token stop = {});

    // One exchange whose body goes to a file instead of memory: the file is created new, for this user
    // alone (Platform::NewFile: an existing file or a link of that name is an IoError, never written
    // through), before the request goes out, and receives the body of a 2xx answer as it arrives. The
    // body of any other answer is kept in the response, as Send does, and the file stays empty. Whatever
    // was written stays on disk when the exchange fails.
    HttpResponse Download(const HttpRequest& request, const std::filesystem::path& file,
                          std::stop_token stop = {});

private:
    struct Connection;
    struct Transfer;

    std::unique_ptr<Connection> Acquire();
    void Release(std::unique_ptr<Connection> c);
    HttpResponse Run(const HttpRequest& request, Platform::NewFile* file, std::stop_token stop);

    HttpClientOptions options_;
    std::mutex mu_;
    // Idle connections of this client, the most recently used last, so that consecutive requests go
    // out on the same open connection.
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace hm
