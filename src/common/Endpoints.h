#pragma once
// Every network address of the program in one place: the marketplace's four API bases (scheme and host,
// no trailing slash; request paths are appended as they stand), the maker's telemetry endpoint and the
// update manifest. Tests point them at a local stand-in with Set; process-level tests of a build
// configured with HM_TEST_ENDPOINTS may override them through the environment (HM_CONTENT_API,
// HM_ORDERS_API, HM_ANALYTICS_API, HM_COMMON_API, HM_LOG_ENDPOINT, HM_UPDATE_MANIFEST), read once at
// first use. A release build ignores the environment.
#include <chrono>
#include <functional>
#include <string>

namespace hm::Endpoints {

enum class Id { ContentApi, OrdersApi, AnalyticsApi, CommonApi, LogEndpoint, UpdateManifest };

std::string Get(Id id);
void Set(Id id, std::string address);
// Back to the built-in addresses (with the environment's overrides where they apply) and time-outs.
void Reset();

// How long one exchange with the marketplace may take before it is given up: 180 s on the connection
// every call shares, 30 s for the seller-info check. It is a real timer (the HTTP library's), so tests
// that play a server which never answers shorten it here, as they point the addresses with Set.
enum class Exchange { Shared, SellerInfo };
std::chrono::milliseconds Timeout(Exchange exchange);
void SetTimeout(Exchange exchange, std::chrono::milliseconds limit);

// Calls `listener` after every change (Set, SetTimeout, Reset), outside any lock: what a part made for
// the endpoints as they stood (the marketplace's shared connection, with its open sockets) it makes
// again for the new ones. For the life of the process; from any thread.
void WhenChanged(std::function<void()> listener);

inline std::string ContentApi() {
    return Get(Id::ContentApi);
}
inline std::string OrdersApi() {
    return Get(Id::OrdersApi);
}
inline std::string AnalyticsApi() {
    return Get(Id::AnalyticsApi);
}
inline std::string CommonApi() {
    return Get(Id::CommonApi);
}
inline std::string LogEndpoint() {
    return Get(Id::LogEndpoint);
}
inline std::string UpdateManifest() {
    return Get(Id::UpdateManifest);
}

}  // namespace hm::Endpoints
