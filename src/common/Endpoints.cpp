/*
 * Keeps every address and exchange time-out in one process-wide State that is built on first use
 * and guarded by a single mutex. Get and Timeout read a slot under the lock. Set, SetTimeout and
 * Reset write under the lock, release it, then call Changed, which notifies every registered
 * listener. The defaults are computed once, when the State is built, so a later change to the
 * environment has no effect.
 */
#include "common/Endpoints.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace hm::Endpoints {

namespace {

// Get and Set index these arrays by the Id's underlying value, so the row order of kEntries must
// follow the order of Id and the count must match it.
constexpr std::size_t kCount = 6;
// Indexed by Exchange: Shared gets 180 s and SellerInfo gets 30 s; Reset copies this array back.
constexpr std::array<std::chrono::milliseconds, 2> kTimeouts = {std::chrono::seconds(180),
                                                                std::chrono::seconds(30)};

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

// Each row starts from its built-in address; in a test build, a set and non-empty environment
// variable replaces it, while an empty one leaves the built-in address.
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

// The defaults are kept so that Reset restores them without reading the environment again; current
// is initialised from defaults, so it must stay declared after it.
struct State {
    std::mutex mu;
    std::array<std::string, kCount> defaults = Defaults();
    std::array<std::string, kCount> current = defaults;
    std::array<std::chrono::milliseconds, 2> timeouts = kTimeouts;
    std::vector<std::function<void()>> listeners;
};

// A function-local static, so the environment is read once, on the first call from any function
// here, and its construction is thread-safe.
State& TheState() {
    static State state;
    return state;
}

// Each listener is called with no lock held: it may read the endpoints, and take its own locks.
void Changed(State& s) {
    // The list is copied, so a listener that calls Get or WhenChanged does not block on the mutex,
    // which is not recursive; a listener added during this round is not called until the next
    // change.
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(s.mu);
        listeners = s.listeners;
    }
    for (const auto& listener : listeners)
        listener();
}

}  // namespace

std::string Get(Id id) {
    State& s = TheState();
    std::lock_guard lock(s.mu);
    return s.current[static_cast<std::size_t>(id)];
}

void Set(Id id, std::string address) {
    State& s = TheState();
    {
        std::lock_guard lock(s.mu);
        s.current[static_cast<std::size_t>(id)] = std::move(address);
    }
    Changed(s);
}

void Reset() {
    State& s = TheState();
    {
        std::lock_guard lock(s.mu);
        s.current = s.defaults;
        s.timeouts = kTimeouts;
    }
    Changed(s);
}

std::chrono::milliseconds Timeout(Exchange exchange) {
    State& s = TheState();
    std::lock_guard lock(s.mu);
    return s.timeouts[static_cast<std::size_t>(exchange)];
}

void SetTimeout(Exchange exchange, std::chrono::milliseconds limit) {
    State& s = TheState();
    {
        std::lock_guard lock(s.mu);
        s.timeouts[static_cast<std::size_t>(exchange)] = limit;
    }
    Changed(s);
}

// Listeners are only ever added, never removed, so each one must stay callable for the rest of the
// process.
void WhenChanged(std::function<void()> listener) {
    State& s = TheState();
    std::lock_guard lock(s.mu);
    s.listeners.push_back(std::move(listener));
}

}  // namespace hm::Endpoints
