#include "support/StandIn.h"

#include <httplib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "common/Endpoints.h"
#include "common/Text.h"

namespace hm::test {

namespace {

struct Prefix {
    Api api;
    std::string_view text;
};
// Each API's path prefix, which Serve strips from incoming paths and ApiUrl appends to the base
// URL.
constexpr std::array<Prefix, 4> kPrefixes = {{
    {Api::Content, "/content-api"},
    {Api::Orders, "/marketplace-api"},
    {Api::Analytics, "/seller-analytics-api"},
    {Api::Common, "/common-api"},
}};

// Scripts are filed under "METHOD path", e.g. "GET /v1/x", with the path stripped of its API
// prefix and query, so one path under two APIs shares a script.
std::string Key(std::string_view method, std::string_view path) {
    std::string k(method);
    k += ' ';
    k += path;
    return k;
}

// An HTTP date in its preferred form: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(TimePoint t) {
    using namespace std::chrono;
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Flooring to whole days gives the calendar date; weekday's c_encoding counts Sunday as 0,
    // matching kDays.
    const sys_days day = floor<days>(t);
    const year_month_day date(day);
    const std::string time = Clock::FormatUtc(t, "HH:mm:ss");
    char text[40];
    // The example form is 29 characters, well inside the 40-byte buffer.
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %s GMT", kDays[weekday(day).c_encoding()],
                  static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                  static_cast<int>(date.year()), time.c_str());
    return text;
}

// Returns -1 for anything but a hex digit, which makes PercentDecode keep a malformed escape as
// literal text.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // "%41" becomes 'A' (4 * 16 + 1 = 65); a '%' not followed by two hex digits is copied
        // unchanged, and '+' is not turned into a space.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = HexValue(s[i + 1]);
            const int lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view q) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!q.empty()) {
        const std::size_t amp = q.find('&');
        const std::string_view entry = q.substr(0, amp);
        const std::size_t eq = entry.find('=');
        // Empty entries from "&&" or a trailing '&' are skipped, a key without '=' gets an empty
        // value, and repeated keys are all kept in order.
        if (!entry.empty())
            out.emplace_back(PercentDecode(entry.substr(0, eq)),
                             eq == entry.npos ? std::string() : PercentDecode(entry.substr(eq + 1)));
        if (amp == q.npos) break;
        q.remove_prefix(amp + 1);
    }
    return out;
}

}  // namespace

StandInAnswer StandInAnswer::Json(std::string body, int status) {
    StandInAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

StandInAnswer StandInAnswer::Status(int status, std::string body) {
    StandInAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.contentType = "text/plain";
    return a;
}

StandInAnswer StandInAnswer::File(std::filesystem::path file) {
    StandInAnswer a;
    a.bodyFile = std::move(file);
    a.contentType = "application/octet-stream";
    return a;
}

StandInAnswer StandInAnswer::Drop() {
    StandInAnswer a;
    a.drop = true;
    return a;
}

StandInAnswer StandInAnswer::Held(int status, std::string body) {
    StandInAnswer a = Json(std::move(body), status);
    a.hold = true;
    return a;
}

// Returns the answer itself so calls chain, as in Json(...).Header(...).Delay(...).
StandInAnswer& StandInAnswer::Header(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value)});
    return *this;
}

StandInAnswer& StandInAnswer::Delay(std::chrono::milliseconds d) {
    delay = d;
    return *this;
}

// Header names compare without regard to case, as HTTP defines them; the first match wins.
std::optional<std::string> StandInRequest::Header(std::string_view name) const {
    for (const HttpHeader& h : headers)
        if (EqualsIgnoreCase(h.name, name)) return h.value;
    return std::nullopt;
}

std::optional<std::string> StandInRequest::Param(std::string_view key) const {
    for (const auto& [k, v] : params)
        if (k == key) return v;
    return std::nullopt;
}

StandIn::StandIn() : server_(std::make_unique<httplib::Server>()) {
    httplib::Server& s = *server_;
    // Held and delayed answers each occupy a worker, and every kept-alive connection does too.
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
    s.set_keep_alive_max_count(1000);
    s.set_keep_alive_timeout(2);
    // Without it a body written after its headers waits for the client's delayed acknowledgement.
    s.set_tcp_nodelay(true);
    const auto serve = [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); };
    s.Get(".*", serve);
    s.Post(".*", serve);
    s.Put(".*", serve);
    s.Patch(".*", serve);
    s.Delete(".*", serve);
    s.Options(".*", serve);
    // Binding before listening yields the port at once, so BaseUrl is usable as soon as the
    // constructor returns.
    port_ = s.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the stand-in cannot bind a port on 127.0.0.1");
    thread_ = std::thread([&s] { s.listen_after_bind(); });
    // cpp-httplib 0.11 has no wait_until_ready(); stop() before the accept loop runs would be lost.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!s.is_running() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The thread is detached before throwing because destroying a still-joinable std::thread
    // member would call std::terminate.
    if (!s.is_running()) {
        s.stop();
        thread_.detach();
        throw std::runtime_error("the stand-in did not start");
    }
}

StandIn::~StandIn() {
    {
        std::lock_guard lock(mu_);
        // Setting stopping_ under mu_ and notifying wakes every delayed or held answer, whose
        // worker then replies 503 instead of waiting on.
        stopping_ = true;
    }
    cv_.notify_all();
    // The program is pointed away first (at a port where nothing listens): that change makes it drop its
    // open connections here, which the server would otherwise wait for, and a call still under way
    // cannot reach whatever takes this port next.
    if (usedAsEndpoints_) PointAway();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    if (usedAsEndpoints_) Endpoints::Reset();
}

std::string StandIn::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string StandIn::ApiUrl(Api api) const {
    for (const Prefix& p : kPrefixes)
        if (p.api == api) return BaseUrl() + std::string(p.text);
    // Only an Api value outside kPrefixes gets the bare base URL.
    return BaseUrl();
}

std::string StandIn::LogUrl() const {
    return BaseUrl() + "/api/log";
}

std::string StandIn::ManifestUrl() const {
    return BaseUrl() + "/Hollowmere/latest.json";
}

void StandIn::PointAway() {
    using Endpoints::Id;
    for (Id id : {Id::ContentApi, Id::OrdersApi, Id::AnalyticsApi, Id::CommonApi, Id::LogEndpoint,
                  Id::UpdateManifest})
        Endpoints::Set(id, "http://127.0.0.1:1");
}

void StandIn::UseAsEndpoints() {
    using Endpoints::Id;
    Endpoints::Set(Id::ContentApi, ApiUrl(Api::Content));
    Endpoints::Set(Id::OrdersApi, ApiUrl(Api::Orders));
    Endpoints::Set(Id::AnalyticsApi, ApiUrl(Api::Analytics));
    Endpoints::Set(Id::CommonApi, ApiUrl(Api::Common));
    Endpoints::Set(Id::LogEndpoint, LogUrl());
    Endpoints::Set(Id::UpdateManifest, ManifestUrl());
    usedAsEndpoints_ = true;
}

// Each call queues one more answer after those already there; Choose hands them out once each, in
// order.
void StandIn::Enqueue(std::string method, std::string path, StandInAnswer answer) {
    std::lock_guard lock(mu_);
    scripts_[Key(method, path)].queue.push_back(std::move(answer));
}

// The fallback answers every request after the queue is used up, but only when no handler is set,
// since Choose tries the handler first.
void StandIn::SetDefault(std::string method, std::string path, StandInAnswer answer) {
    std::lock_guard lock(mu_);
    scripts_[Key(method, path)].fallback = std::move(answer);
}

void StandIn::SetHandler(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(mu_);
    // Kept in a shared_ptr so Choose can copy it under mu_ and call it after releasing mu_, and
    // replacing the handler meanwhile does not destroy a running one.
    scripts_[Key(method, path)].handler = std::make_shared<Handler>(std::move(handler));
}

void StandIn::SetObserver(Observer observer) {
    std::lock_guard lock(mu_);
    // The observer is called while mu_ is held, on a server worker thread, for each request as it
    // is recorded.
    observer_ = std::move(observer);
}

std::vector<StandInRequest> StandIn::Requests() const {
    std::lock_guard lock(mu_);
    return record_;
}

std::vector<StandInRequest> StandIn::Requests(std::string_view method, std::string_view path) const {
    std::lock_guard lock(mu_);
    std::vector<StandInRequest> out;
    for (const StandInRequest& r : record_)
        if (r.method == method && r.path == path) out.push_back(r);
    return out;
}

std::size_t StandIn::RequestCount() const {
    std::lock_guard lock(mu_);
    return record_.size();
}

// Returns false when fewer than n requests were recorded within limit; Choose notifies cv_ after
// each one it records.
bool StandIn::WaitForRequests(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return record_.size() >= n; });
}

// A count rather than a flag: every answer stamped with an earlier count is freed, while requests
// recorded after this call wait for the next release.
void StandIn::ReleaseHeld() {
    {
        std::lock_guard lock(mu_);
        ++releases_;
    }
    cv_.notify_all();
}

// With a value, each answer lacking its own Date header gets one that lags the current time by
// that much; nullopt stops this.
void StandIn::SetServerClockBehind(std::optional<Duration> behind) {
    std::lock_guard lock(mu_);
    serverBehind_ = behind;
}

// Keeps the observer, the clock lag and the release count.
void StandIn::Clear() {
    std::lock_guard lock(mu_);
    scripts_.clear();
    record_.clear();
}

// recordedAt is the release count at recording, stamped on the answer, so a ReleaseHeld landing
// between recording and waiting still frees it.
StandInAnswer StandIn::Choose(const StandInRequest& r) {
    std::shared_ptr<Handler> handler;
    std::size_t recordedAt = 0;
    auto stamped = [&](StandInAnswer a) {
        a.heldAt = recordedAt;
        return a;
    };
    {
        std::lock_guard lock(mu_);
        record_.push_back(r);
        recordedAt = releases_;
        if (observer_) observer_(r);
        cv_.notify_all();
        const auto it = scripts_.find(Key(r.method, r.path));
        if (it != scripts_.end()) {
            Script& s = it->second;
            // Queued answers are copied out and consumed by index; used ones stay in the queue
            // until Clear drops the script.
            if (s.next < s.queue.size()) return stamped(s.queue[s.next++]);
            if (s.handler) {
                handler = s.handler;
            } else if (s.fallback) {
                return stamped(*s.fallback);
            }
        }
    }
    if (handler) {
        std::lock_guard lock(handlerMu_);
        return stamped((*handler)(r));
    }
    // Also reached when a script exists but its queue is used up and it has neither handler nor
    // fallback.
    return StandInAnswer::Status(404, "no scripted answer");
}

// Returns false once stopping, which also cuts a delay short; a delay runs before a hold, so an
// answer with both waits for both.
bool StandIn::WaitToAnswer(const StandInAnswer& a) {
    std::unique_lock lock(mu_);
    if (a.delay > std::chrono::milliseconds::zero()) cv_.wait_for(lock, a.delay, [&] { return stopping_; });
    if (a.hold) cv_.wait(lock, [&] { return stopping_ || releases_ != a.heldAt; });
    return !stopping_;
}

void StandIn::Serve(const httplib::Request& req, httplib::Response& res) {
    StandInRequest r;
    r.method = req.method;
    r.target = req.target;
    const std::size_t q = req.target.find('?');
    // With no '?', substr takes the whole target.
    std::string_view path = std::string_view(req.target).substr(0, q);
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    r.params = ParseQuery(r.query);
    for (const Prefix& p : kPrefixes) {
        // A prefix matches only as a whole segment: "/content-api" and "/content-api/v1" match,
        // "/content-apix" does not, and an unmatched path leaves api unchanged.
        if (StartsWith(path, p.text) && (path.size() == p.text.size() || path[p.text.size()] == '/')) {
            r.api = p.api;
            path.remove_prefix(p.text.size());
            break;
        }
    }
    // A bare prefix such as "/common-api" becomes the path "/".
    r.path = path.empty() ? "/" : std::string(path);
    for (const auto& [name, value] : req.headers) {
        // cpp-httplib files the socket's addresses among the headers; the client never sent them.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        r.headers.push_back({name, value});
    }
    r.body = req.body;
    r.at = Clock::Now();
    r.remotePort = req.remote_port;

    const StandInAnswer a = Choose(r);
    if (!WaitToAnswer(a)) {
        res.status = 503;
        return;
    }
    res.status = a.status;
    bool dated = false;
    for (const HttpHeader& h : a.headers) {
        res.set_header(h.name.c_str(), h.value);
        dated = dated || EqualsIgnoreCase(h.name, "Date");
    }
    std::optional<Duration> behind;
    {
        std::lock_guard lock(mu_);
        behind = serverBehind_;
    }
    // The Date is computed at answer time, after any delay or hold, from the lag read under mu_.
    if (behind && !dated) res.set_header("Date", HttpDate(Clock::Now() - *behind));
    // A non-zero length is announced even for an empty body, so the response is promised a body it
    // never gets.
    if (a.drop) {
        // A provider that fails at once makes cpp-httplib close the connection after the headers.
        res.set_content_provider(a.body.empty() ? 1 : a.body.size(), a.contentType,
                                 [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (!a.bodyFile.empty()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(a.bodyFile, ec);
        // Shared so the copyable provider, which outlives this call, owns the stream; each chunk
        // seeks to the offset asked for and sends at most 64 KiB.
        auto in = std::make_shared<std::ifstream>(a.bodyFile, std::ios::binary);
        if (ec || !*in) {
            res.status = 500;
            res.set_content("stand-in cannot read " + a.bodyFile.string(), "text/plain");
            return;
        }
        res.set_content_provider(static_cast<std::size_t>(size), a.contentType,
                                 [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     char buf[65536];
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     const std::size_t n = std::min(length, sizeof buf);
                                     in->read(buf, static_cast<std::streamsize>(n));
                                     const auto got = static_cast<std::size_t>(in->gcount());
                                     // A short read or failed write returns false, which makes
                                     // cpp-httplib abandon the response.
                                     return got > 0 && sink.write(buf, got);
                                 });
        return;
    }
    // An empty body sends only the status and headers.
    if (!a.body.empty()) res.set_content(a.body, a.contentType);
}

}  // namespace hm::test
