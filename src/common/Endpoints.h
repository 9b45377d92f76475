#pragma once
// Every network address of the program in one place: the marketplace's four API bases (scheme and host,
// no trailing slash; request paths are appended as they stand), the maker's telemetry endpoint and the
// update manifest. Tests point them at a local stand-in with Set; process-level tests of a build
// configured with HM_TEST_ENDPOINTS may override them through the environment (HM_CONTENT_API,
// HM_ORDERS_API, HM_ANALYTICS_API, HM_COMMON_API, HM_LOG_ENDPOINT, HM_UPDATE_MANIFEST), read once at
// first use. A release build ignores the environment.
#include <string>

namespace hm::Endpoints {

enum class Id { ContentApi, OrdersApi, AnalyticsApi, CommonApi, LogEndpoint, UpdateManifest };

std::string Get(Id id);
void Set(Id id, std::string address);
// Back to the built-in addresses (with the environment's overrides where they apply).
void Reset();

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
