#pragma once
// The synchronous core under the asynchronous calls of WbApi, shared by the files of its calls. Each
// call runs on its own thread and passes these one after another, so one call never waits for a second
// thread of its own.
#include <chrono>
#include <stop_token>
#include <string>

#include "common/HttpClient.h"
#include "marketplace/WbApi.h"

namespace hm::WbApi::Core {

// Waits for the gate, waits out what remains of minInterval since the gate's last call, stamps the
// last-call time and lets the gate go again, also when the wait was cancelled (CancelledError).
void Pace(Gate gate, double minInterval, std::stop_token stop);

// The body of RequestAsync on the calling thread, whose retry observer hears of every next attempt.
Answer Request(const std::string& base, const std::string& method, const std::string& path,
               const std::string& body, const std::string& token, Gate gate, double minInterval,
               std::stop_token stop);

// "Bearer " and the token without white space at its ends.
std::string Authorization(std::string_view token);

std::chrono::milliseconds SellerInfoTimeout();

// Hands what the answer states of WB's clock to every ClockWatch alive.
void HearClock(const HttpResponse& response);

// The value as an object; any other kind fails with the JSON reader's wrong-kind error. The calls hold
// the marketplace to the shape of its answers where a wrong kind means the answer is not what was asked.
inline const Json::Object& ObjectOf(const Json& value) {
    return value.AsObject();
}

}  // namespace hm::WbApi::Core
