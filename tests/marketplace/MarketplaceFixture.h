#pragma once
// Every marketplace test talks real HTTP to a fresh stand-in, in virtual time, with the gates of a
// fresh process, the default time-outs and a data folder of its own for the operation log. After each
// test no file of that folder (log, telemetry queue) may hold the token.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "common/Endpoints.h"
#include "common/Text.h"
#include "marketplace/WbApi.h"
#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "storage/HmStore.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

namespace hm::test {

using namespace std::chrono_literals;

// Blanks around it, as a pasted token has them; the request must carry it without them.
inline constexpr std::string_view kToken = " \tsecret-token-5c1e \n";
inline constexpr std::string_view kBareToken = "secret-token-5c1e";

// What six answers 429 in a row end with, when the last one asked to wait up to that many minutes.
inline std::string ThrottledText(int minutes) {
    return "WB ограничивает частоту запросов (429): запрос не прошёл и с шестой попытки. Повторите через " +
           std::to_string(minutes) + " мин.";
}

inline Duration Secs(double s) {
    return std::chrono::round<Duration>(std::chrono::duration<double>(s));
}

inline std::vector<Duration> SecsList(std::initializer_list<double> list) {
    std::vector<Duration> out;
    for (double s : list)
        out.push_back(Secs(s));
    return out;
}

class MarketplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        HmStore::DirOverride = dir.path() / "data";
        HmTelemetry::ResetForTests();
        clock.Reinstall();
        Endpoints::Reset();
        standIn.UseAsEndpoints();
        start = clock->Now();
    }

    void TearDown() override {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path(), ec)) {
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(ReadFile(entry.path()).find(kBareToken), std::string::npos) << entry.path();
        }
        HmTelemetry::ResetForTests();
        HmStore::DirOverride.reset();
    }

    // The messages of the operation log, without their time stamps.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const std::string text = ReadFile(HmLog::Path());
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find("\r\n", at);
            const std::string line = text.substr(at, end - at);
            lines.push_back(line.size() > 20 ? line.substr(20) : line);  // "dd.MM.yyyy HH:mm:ss "
            if (end == std::string::npos) break;
            at = end + 2;
        }
        return lines;
    }

    Duration Since(TimePoint t) const { return t - start; }

    static std::string Repeat(std::string_view piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    }

    TempDir dir;
    ScopedVirtualClock clock;
    StandIn standIn;
    TimePoint start;
};

}  // namespace hm::test
