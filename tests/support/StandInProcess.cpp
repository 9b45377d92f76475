#include "support/StandInProcess.h"

#include <fstream>

namespace hm::test {

std::string StandInProcess::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::map<std::string, std::string> StandInProcess::Environment() const {
    const std::string base = BaseUrl();
    return {
        {"HM_CONTENT_API", base + "/content-api"},
        {"HM_ORDERS_API", base + "/marketplace-api"},
        {"HM_ANALYTICS_API", base + "/seller-analytics-api"},
        {"HM_COMMON_API", base + "/common-api"},
        {"HM_LOG_ENDPOINT", base + "/api/log"},
        {"HM_UPDATE_MANIFEST", base + "/Hollowmere/latest.json"},
    };
}

std::vector<Json> StandInProcess::Requests() const {
    std::vector<Json> out;
    std::ifstream in(dir_ / "requests.jsonl", std::ios::binary);
    std::string line;
    // Blank lines are skipped; any other line is parsed as one request object.
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(ParseJson(line));
    return out;
}

}  // namespace hm::test
