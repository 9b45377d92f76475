#pragma once
// A fresh data folder, a virtual clock, telemetry in its start state and a stand-in playing the log
// endpoint and the update server, for every test of the reporting folder.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "reporting/HmTelemetry.h"
#include "storage/HmStore.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

namespace hm::test {

class ReportingTest : public ::testing::Test {
protected:
    void SetUp() override {
        HmStore::DirOverride = dir.path() / "data";
        HmTelemetry::ResetForTests();
        standIn.UseAsEndpoints();
    }
    void TearDown() override {
        ASSERT_TRUE(HmTelemetry::WaitWhileFlushing(std::chrono::seconds(30)));
        HmTelemetry::ResetForTests();
        HmStore::DirOverride.reset();
    }

    std::filesystem::path DataDir() const { return *HmStore::DirOverride; }

    // Queues n entries with distinct texts "<prefix>0" … while no seller id is set (no delivery starts).
    static void CaptureMany(int n, const std::string& prefix = "e") {
        for (int i = 0; i < n; ++i)
            HmTelemetry::Capture("error", prefix + std::to_string(i), "test", "тест");
    }

    static std::vector<std::string> Texts(const std::vector<HmTelemetryEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.push_back(e.text);
        return out;
    }

    TempDir dir;
    ScopedVirtualClock clock;
    StandIn standIn;
};

}  // namespace hm::test
