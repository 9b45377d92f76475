// Delivery to the log endpoint against the local stand-in, in virtual time: batch size, the wire body,
// which failures are tried again, and what the queue and its file hold afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>
#include <string>

#include "common/Endpoints.h"
#include "common/Json.h"
#include "common/Text.h"
#include "reporting/HmTelemetry.h"
#include "reporting/HmTelemetryJson.h"
#include "reporting/ReportingFixture.h"
#include "support/VirtualClock.h"

namespace hm::test {
namespace {

using namespace std::chrono_literals;

class TelemetryDeliveryTest : public ReportingTest {
protected:
    std::vector<StandInRequest> Posts() const { return standIn.Requests("POST", "/api/log"); }

    static std::string ClosedPortUrl() {
        int port = 0;
        {
            StandIn gone;
            port = gone.Port();
        }
        return "http://127.0.0.1:" + std::to_string(port) + "/api/log";
    }
};

TEST_F(TelemetryDeliveryTest, DeliversTheOldest200AndKeepsTheRest) {
    standIn.SetDefault("POST", "/api/log", StandInAnswer::Json("{}"));
    CaptureMany(250);
    HmTelemetry::Configure("seller-1");
    EXPECT_EQ(HmTelemetry::FlushNowAsync().get(), "");

    ASSERT_EQ(Posts().size(), 1u);
    const Json body = ParseJson(Posts()[0].body);
    EXPECT_EQ(body.Find("sid")->AsString(), "seller-1");
    const auto& sent = body.Find("entries")->AsArray();
    ASSERT_EQ(sent.size(), 200u);
    EXPECT_EQ(sent.front().Find("text")->AsString(), "e0");
    EXPECT_EQ(sent.back().Find("text")->AsString(), "e199");

    const auto q = HmTelemetry::Queue();
    ASSERT_EQ(q.size(), 50u);
    EXPECT_EQ(q.front().text, "e200");
    std::string file;
    for (const auto& e : q)
        file += HmTelemetryJson::WriteHmTelemetryEntry(e) + "\n";
    EXPECT_EQ(ReadFile(HmTelemetry::PendingPath()), file);
    EXPECT_EQ(HmTelemetry::LastFlush(), clock->Now());
    EXPECT_FALSE(HmTelemetry::Flushing());

    // The second delivery takes the rest, and an empty queue leaves no file behind.
    EXPECT_EQ(HmTelemetry::FlushNowAsync().get(), "");
    EXPECT_TRUE(HmTelemetry::Queue().empty());
    EXPECT_FALSE(std::filesystem::exists(HmTelemetry::PendingPath()));
}

TEST_F(TelemetryDeliveryTest, WireBodyIsExactAndCarriesNoHeadersOfOurOwn) {
    standIn.SetDefault("POST", "/api/log", StandInAnswer::Json("{}"));
    HmTelemetry::Error("Ошибка <x>", "exception", "Найти");
    HmTelemetry::Configure("s\"1");
    const HmTelemetryEntry entry = HmTelemetry::Queue().at(0);
    EXPECT_EQ(HmTelemetry::FlushNowAsync().get(), "");

    ASSERT_EQ(Posts().size(), 1u);
    const StandInRequest r = Posts().at(0);
    EXPECT_EQ(r.body,
              R"({"sid":"s\u00221","entries":[)" + HmTelemetryJson::WriteHmTelemetryEntry(entry) + "]}");
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_FALSE(r.Header("Authorization"));
}

TEST_F(TelemetryDeliveryTest, AnHttpRefusalIsNotTriedAgain) {
    for (int status : {500, 429, 403}) {
        standIn.Clear();
        standIn.SetDefault("POST", "/api/log", StandInAnswer::Status(status, "no"));
        clock->ClearWaits();
        HmTelemetry::ResetForTests();
        std::filesystem::remove(HmTelemetry::PendingPath());
        CaptureMany(3);
        HmTelemetry::Configure("seller-1");
        const std::string text = HmTelemetry::FlushNowAsync().get();
        EXPECT_EQ(text, "отправка: " + std::to_string(status) + " (записей в очереди 3)");
        EXPECT_EQ(Posts().size(), 1u) << status;
        EXPECT_TRUE(clock->Waits().empty()) << status;
        EXPECT_EQ(HmTelemetry::Queue().size(), 3u);
        EXPECT_NE(ReadFile(HmTelemetry::PendingPath()).find("e2"), std::string::npos);
    }
}

TEST_F(TelemetryDeliveryTest, UnreachableEndpointIsTriedFourTimesWithGrowingWaits) {
    Endpoints::Set(Endpoints::Id::LogEndpoint, ClosedPortUrl());
    CaptureMany(2);
    HmTelemetry::Configure("seller-1");
    const std::string text = HmTelemetry::FlushNowAsync().get();
    EXPECT_EQ(clock->Waits(), (std::vector<Duration>{2s, 5s, 10s}));
    EXPECT_TRUE(StartsWith(text, "отправка: HttpConnectionError: ")) << text;
    EXPECT_TRUE(text.ends_with(" (записей в очереди 2)")) << text;
    EXPECT_EQ(HmTelemetry::Queue().size(), 2u);
}

// The waits alone would not show a fourth attempt after the last one: count the arrivals.
TEST_F(TelemetryDeliveryTest, ATransferBrokenOffIsSentFourTimesInAll) {
    standIn.SetDefault("POST", "/api/log", StandInAnswer::Drop());
    CaptureMany(1);
    HmTelemetry::Configure("seller-1");
    const std::string text = HmTelemetry::FlushNowAsync().get();
    const auto posts = Posts();
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[1].at - posts[0].at, 2s);
    EXPECT_EQ(posts[2].at - posts[1].at, 5s);
    EXPECT_EQ(posts[3].at - posts[2].at, 10s);
    EXPECT_TRUE(StartsWith(text, "отправка: HttpConnectionError: ")) << text;
    EXPECT_EQ(posts[0].body, posts[3].body);
}

TEST_F(TelemetryDeliveryTest, NothingHappensWithoutSellerIdOrEntries) {
    CaptureMany(1);
    EXPECT_EQ(HmTelemetry::FlushNowAsync().get(), "");
    HmTelemetry::ResetForTests();
    std::filesystem::remove(HmTelemetry::PendingPath());
    HmTelemetry::Configure("seller-1");
    EXPECT_EQ(HmTelemetry::FlushNowAsync().get(), "");
    EXPECT_EQ(standIn.RequestCount(), 0u);
    EXPECT_EQ(HmTelemetry::LastFlush(), TimePoint::min());
}

TEST_F(TelemetryDeliveryTest, OneDeliveryAtATimeAndCapturesGoOnMeanwhile) {
    standIn.Enqueue("POST", "/api/log", StandInAnswer::Held(200, "{}"));
    CaptureMany(1, "first");
    HmTelemetry::Configure("seller-1");
    auto running = HmTelemetry::FlushAsync();
    ASSERT_TRUE(standIn.WaitForRequests(1));
    EXPECT_TRUE(HmTelemetry::Flushing());

    // A second delivery ends at once and changes nothing.
    auto second = HmTelemetry::FlushAsync();
    EXPECT_EQ(second.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(HmTelemetry::LastFlush(), TimePoint::min());
    // Waiting 10 (virtual) seconds gives up and reports the text as it stood.
    EXPECT_EQ(HmTelemetry::FlushNowAsync().get(), "");

    CaptureMany(2, "later");
    standIn.ReleaseHeld();
    running.get();
    EXPECT_EQ(standIn.RequestCount(), 1u);
    // Only the one entry of the batch leaves; the later ones stay in the queue and in the rewritten file.
    EXPECT_EQ(Texts(HmTelemetry::Queue()), (std::vector<std::string>{"later0", "later1"}));
    const std::string file = ReadFile(HmTelemetry::PendingPath());
    EXPECT_EQ(file.find("first"), std::string::npos);
    EXPECT_NE(file.find("later1"), std::string::npos);
}

// A system whose timer wakes late (coarse, or busy): every sleep lasts twice what was asked.
class LateWakingClock : public VirtualClock {
public:
    bool SleepFor(Duration d, std::stop_token stop) override { return VirtualClock::SleepFor(2 * d, stop); }
};

TEST_F(TelemetryDeliveryTest, WaitingForARunningDeliveryStopsAfterTenSecondsOfTimeNotOfLooks) {
    standIn.Enqueue("POST", "/api/log", StandInAnswer::Held(200, "{}"));
    CaptureMany(1);
    HmTelemetry::Configure("seller-1");
    auto running = HmTelemetry::FlushAsync();
    ASSERT_TRUE(standIn.WaitForRequests(1));

    LateWakingClock late;
    Clock::Install(&late);
    const TimePoint start = late.Now();
    EXPECT_EQ(HmTelemetry::FlushNowAsync().get(), "");
    const Duration waited = late.Now() - start;
    Clock::Install(&*clock);
    EXPECT_GE(waited, 10s);
    EXPECT_LE(waited, 10s + 50ms);

    standIn.ReleaseHeld();
    running.get();
}

TEST_F(TelemetryDeliveryTest, CancellationEndsTheDeliveryWithItsOwnCode) {
    standIn.SetDefault("POST", "/api/log", StandInAnswer::Held(200, "{}"));
    CaptureMany(1);
    HmTelemetry::Configure("seller-1");
    std::stop_source stop;
    auto running = HmTelemetry::FlushAsync(stop.get_token());
    ASSERT_TRUE(standIn.WaitForRequests(1));
    stop.request_stop();
    running.get();
    standIn.ReleaseHeld();
    EXPECT_EQ(HmTelemetry::LastError(), "отправка: отменено (записей в очереди 1)");
    EXPECT_EQ(HmTelemetry::Queue().size(), 1u);
}

TEST_F(TelemetryDeliveryTest, CapturesStartDeliveriesOnlyWhenDue) {
    standIn.SetDefault("POST", "/api/log", StandInAnswer::Status(500));
    HmTelemetry::Configure("seller-1");
    // The first capture of a run always starts one.
    CaptureMany(1, "a");
    ASSERT_TRUE(HmTelemetry::WaitWhileFlushing(10s));
    EXPECT_EQ(standIn.RequestCount(), 1u);

    // Within 30 s of the last attempt and below 200 entries: none.
    clock->Advance(4s);
    CaptureMany(198, "b");
    EXPECT_EQ(standIn.RequestCount(), 1u);
    EXPECT_FALSE(HmTelemetry::Flushing());

    // 200 entries waiting and 5 s gone: one more.
    clock->Advance(1s);
    CaptureMany(1, "c");
    ASSERT_TRUE(HmTelemetry::WaitWhileFlushing(10s));
    EXPECT_EQ(standIn.RequestCount(), 2u);

    // 30 s after the last attempt, whatever the count.
    HmTelemetry::ResetForTests();
    std::filesystem::remove(HmTelemetry::PendingPath());
    HmTelemetry::Configure("seller-1");
    CaptureMany(1, "d");
    ASSERT_TRUE(HmTelemetry::WaitWhileFlushing(10s));
    clock->Advance(29s);
    CaptureMany(1, "e");
    EXPECT_EQ(standIn.RequestCount(), 3u);
    clock->Advance(1s);
    CaptureMany(1, "f");
    ASSERT_TRUE(HmTelemetry::WaitWhileFlushing(10s));
    EXPECT_EQ(standIn.RequestCount(), 4u);
}

}  // namespace
}  // namespace hm::test
