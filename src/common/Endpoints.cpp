#include "common/Endpoints.h"

#include <array>
#include <cstdlib>
#include <mutex>

namespace hm::Endpoints {

namespace {

constexpr std::size_t kCount = 6;

struct Entry {
    const char* builtIn;
    const char* environment;
};

// The log and update hosts are build settings (HM_LOG_HOST, HM_UPDATE_HOST) whose defaults lie under the
// reserved .example domain, so nothing reaches the network until a maker sets real hosts.
const std::array<Entry, kCount> kEntries = {{
    {"https://content-api.wildberries.ru", "HM_CONTENT_API"},
    {"https://marketplace-api.wildberries.ru", "HM_ORDERS_API"},
    {"https://seller-analytics-api.wildberries.ru", "HM_ANALYTICS_API"},
    {"https://common-api.wildberries.ru", "HM_COMMON_API"},
    {"https://" HM_LOG_HOST "/api/log", "HM_LOG_ENDPOINT"},
    {"https://" HM_UPDATE_HOST "/Hollowmere/latest.json", "HM_UPDATE_MANIFEST"},
}};

std::array<std::string, kCount> Defaults() {
    std::array<std::string, kCount> out;
    for (std::size_t i = 0; i < kCount; ++i) {
        out[i] = kEntries[i].builtIn;
#ifdef HM_TEST_ENDPOINTS
        if (const char* v = std::getenv(kEntries[i].environment); v && *v) out[i] = v;
#endif
    }
    return out;
}

struct State {
    std::mutex mu;
    std::array<std::string, kCount> defaults = Defaults();
    std::array<std::string, kCount> current = defaults;
};

State& TheState() {
    static State state;
    return state;
}

}  // namespace

std::string Get(Id id) {
    State& s = TheState();
    std::lock_guard lock(s.mu);
    return s.current[static_cast<std::size_t>(id)];
}

void Set(Id id, std::string address) {
    State& s = TheState();
    std::lock_guard lock(s.mu);
    s.current[static_cast<std::size_t>(id)] = std::move(address);
}

void Reset() {
    State& s = TheState();
    std::lock_guard lock(s.mu);
    s.current = s.defaults;
}

}  // namespace hm::Endpoints
