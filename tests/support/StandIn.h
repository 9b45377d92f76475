#pragma once
// The local stand-in HTTP server of the tests: cpp-httplib on 127.0.0.1 with a free port, playing the
// marketplace's four APIs, the maker's log endpoint and the update server from scripted answers, and
// recording every request with the virtual time (hm::Clock::Now()) at which it arrived.
//
// The four APIs live under their own prefixes, so that each keeps a base address of its own (the
// analytics one contains "analytics", as the marketplace client relies on):
//   ApiUrl(Api::Content)   = BaseUrl() + "/content-api"
//   ApiUrl(Api::Orders)    = BaseUrl() + "/marketplace-api"
//   ApiUrl(Api::Analytics) = BaseUrl() + "/seller-analytics-api"
//   ApiUrl(Api::Common)    = BaseUrl() + "/common-api"
// The log endpoint is BaseUrl() + "/api/log", the manifest BaseUrl() + "/Hollowmere/latest.json"; any
// other path (an installer) is served from the root.
//
// Scripts are keyed by method and path, the path without the API prefix and without the query. For one
// request the stand-in takes, in this order: the next queued answer of that key (each used once), the
// key's handler, the key's default answer, and else 404 with the body "no scripted answer".
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/HttpClient.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace hm::test {

enum class Api { Root, Content, Orders, Analytics, Common };

struct StandInAnswer {
    int status = 200;
    HttpHeaders headers;
    std::string body;
    std::string contentType = "application/json";
    // When set, the body is streamed from this file (the installer download); `body` is ignored.
    std::filesystem::path bodyFile;
    // Real time before the answer goes out (for the client's own time-out). Ends early when the
    // stand-in stops.
    std::chrono::milliseconds delay{0};
    // The answer waits until ReleaseHeld() or the stand-in stops (for cancellation during an exchange).
    bool hold = false;
    // The release count when the request was recorded: a release that comes after the test saw the
    // request, but before the answer starts waiting, still lets it go.
    std::size_t heldAt = 0;
    // The status line and headers go out, then the connection closes before the body: a transfer
    // broken off, which the client reports as a connection failure.
    bool drop = false;

    static StandInAnswer Json(std::string body, int status = 200);
    static StandInAnswer Status(int status, std::string body = {});
    static StandInAnswer File(std::filesystem::path file);
    static StandInAnswer Drop();
    static StandInAnswer Held(int status = 200, std::string body = {});

    StandInAnswer& Header(std::string name, std::string value);
    StandInAnswer& Delay(std::chrono::milliseconds d);
};

struct StandInRequest {
    std::string method;
    Api api = Api::Root;
    std::string path;    // without the API prefix and the query
    std::string target;  // the request target exactly as sent
    std::string query;   // the raw text after "?", as sent
    // The query entries in the order sent, percent-decoded ("+" stays "+").
    std::vector<std::pair<std::string, std::string>> params;
    HttpHeaders headers;
    std::string body;
    TimePoint at;  // hm::Clock::Now() on arrival
    int remotePort = 0;

    // Case-insensitive; the first of that name.
    std::optional<std::string> Header(std::string_view name) const;
    // The first entry of that key.
    std::optional<std::string> Param(std::string_view key) const;
};

class StandIn {
public:
    using Handler = std::function<StandInAnswer(const StandInRequest&)>;
    using Observer = std::function<void(const StandInRequest&)>;

    StandIn();
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    int Port() const { return port_; }
    std::string BaseUrl() const;  // "http://127.0.0.1:<port>"
    std::string ApiUrl(Api api) const;
    std::string LogUrl() const;
    std::string ManifestUrl() const;

    // Points all six addresses of hm::Endpoints here; the destructor sets them back.
    void UseAsEndpoints();

    void Enqueue(std::string method, std::string path, StandInAnswer answer);
    void SetDefault(std::string method, std::string path, StandInAnswer answer);
    // Called (one call at a time) when the key's queue is empty; for stateful answers such as paging.
    void SetHandler(std::string method, std::string path, Handler handler);
    // Called for every request as it is recorded, in arrival order, under the stand-in's lock: it must
    // not call back into the stand-in.
    void SetObserver(Observer observer);

    std::vector<StandInRequest> Requests() const;
    std::vector<StandInRequest> Requests(std::string_view method, std::string_view path) const;
    std::size_t RequestCount() const;
    // Waits in real time, at most `limit`, until at least n requests have arrived (hand-over between
    // threads, never a pause of a test); false when they did not.
    bool WaitForRequests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // WB's own clock, which its answers state in their Date header. When set, every answer that has no
    // Date of its own says hm::Clock::Now() less `behind`: the computer's clock (the virtual one) runs that
    // far ahead of WB's. Unset (the start), answers carry no Date. A setting, kept by Clear().
    void SetServerClockBehind(std::optional<Duration> behind);
    // Lets every held answer go.
    void ReleaseHeld();
    // Forgets all scripts and the record.
    void Clear();

private:
    struct Script {
        std::vector<StandInAnswer> queue;  // front first
        std::size_t next = 0;
        std::optional<StandInAnswer> fallback;
        std::shared_ptr<Handler> handler;
    };

    void Serve(const httplib::Request& req, httplib::Response& res);
    StandInAnswer Choose(const StandInRequest& r);
    // Waits (real time) for the answer's delay and hold; false when the stand-in is stopping.
    bool WaitToAnswer(const StandInAnswer& a);
    // Points every endpoint at a port where nothing listens.
    void PointAway();

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool usedAsEndpoints_ = false;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::map<std::string, Script> scripts_;
    std::vector<StandInRequest> record_;
    Observer observer_;
    std::size_t releases_ = 0;
    std::optional<Duration> serverBehind_;
    bool stopping_ = false;
    std::mutex handlerMu_;
};

}  // namespace hm::test
