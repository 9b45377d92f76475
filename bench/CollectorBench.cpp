// The archive collection of 100,000 orders (100 pages of 1,000 in the current month, then the twelve
// empty months that end the run) from the tests' stand-in server over loopback, with the orders gate's
// interval and the collector's pauses at zero: what is left is the program's own work per order —
// the request, parsing the page, normalising the marking codes and one autocommit insert per order in
// WAL with synchronous=NORMAL. The marketplace's pacing floor for the same orders is 0.35 s per page
// (0.35 ms per order) and 0.65 ms per order with the 300 ms pauses between pages on top.
//
// Two parts of that work are also measured alone: parsing one page and 1,000 inserts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Json.h"
#include "marketplace/HmCollector.h"
#include "storage/HmDb.h"
#include "storage/HmExtract.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

namespace {

using hm::test::StandIn;
using hm::test::StandInAnswer;
using hm::test::StandInRequest;

constexpr int kPages = 100;
constexpr int kPerPage = 1000;
constexpr int kOrders = kPages * kPerPage;

// An archive order as the marketplace sends it, its marking code with the crypto tail the collector
// cuts off.
std::string Order(int n) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%013d", n);
    const std::string id = std::to_string(4'000'000'000LL + n);
    return R"({"id":)" + id + R"(,"rid":"rid-)" + id + R"(","createdAt":"2026-01-0)" +
           std::to_string(1 + n % 9) + R"(T10:00:00Z","stickerId":)" + std::to_string(30'000'000'000LL + n) +
           R"(,"metaDetails":[{"key":"imei","value":null},{"key":"sgtin","value":["0104607001234562)" + "21" +
           serial +
           R"(\u001d91EE11\u001d92dGVzdA=="]}],"status":{"supplierStatus":"complete","wbStatus":"sold"},)" +
           R"("product":{"nmId":)" + std::to_string(100'000'000 + n % 5000) + R"(,"article":"ART-)" +
           std::to_string(n % 5000) + R"(","skus":["46070012)" + std::to_string(10000 + n % 5000) + R"("]}})";
}

const std::vector<std::string>& Pages() {
    static const std::vector<std::string> pages = [] {
        std::vector<std::string> out;
        for (int p = 0; p < kPages; ++p) {
            std::string body = R"({"orders":[)";
            for (int i = 0; i < kPerPage; ++i)
                body += (i ? "," : "") + Order(p * kPerPage + i);
            body += R"(],"next":)" + std::to_string(p + 1 < kPages ? p + 1 : 0) + "}";
            out.push_back(std::move(body));
        }
        return out;
    }();
    return pages;
}

void BM_ArchiveCollect(benchmark::State& state) {
    const std::vector<std::string>& pages = Pages();
    const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(hm::Clock::Now())};
    const std::string year = std::to_string(static_cast<int>(today.year()));
    const std::string month = std::to_string(static_cast<unsigned>(today.month()));

    // The current month holds the pages, every earlier month is empty; the cursor is the page number.
    StandIn standIn;
    standIn.UseAsEndpoints();
    standIn.SetHandler("GET", "/api/marketplace/v3/fbs/orders/archive", [&](const StandInRequest& r) {
        if (r.Param("year") != year || r.Param("month") != month)
            return StandInAnswer::Json(R"({"orders":[]})");
        return StandInAnswer::Json(pages.at(std::stoul(r.Param("next").value_or("0"))));
    });
    // Only the program's own work is measured: the orders gate's spacing and the collector's pauses pass
    // at once on a virtual clock, which starts at the real now (the archive's months follow it).
    hm::VirtualClock clock(
        std::chrono::time_point_cast<hm::TimePoint::duration>(std::chrono::system_clock::now()));
    hm::Clock::Install(&clock);

    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<hm::test::TempDir>();
        hm::HmDb::Connection db = hm::HmDb::Open((dir->path() / "fbs_kiz.db").string());
        hm::HmCollector collector("bench-token");
        state.ResumeTiming();

        const int written = collector.CollectArchiveAsync(*db).get();

        state.PauseTiming();
        if (written != kOrders) state.SkipWithError("not every order was written");
        db.reset();
        dir.reset();
        state.ResumeTiming();
    }
    hm::Clock::Install(nullptr);
    state.SetItemsProcessed(state.iterations() * kOrders);
    state.counters["s_per_order"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kOrders),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ArchiveCollect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ParsePage(benchmark::State& state) {
    const std::string& page = Pages().front();
    for (auto _ : state) {
        hm::Json root = hm::ParseJson(page);
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * kPerPage);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ParsePage)->Unit(benchmark::kMillisecond);

// One page's worth of rows, each its own autocommit statement, into a fresh file each round.
void BM_InsertPage(benchmark::State& state) {
    const hm::Json page = hm::ParseJson(Pages().front());
    const hm::Json::Array& orders = page.Find("orders")->AsArray();
    const std::string now = hm::HmDb::NowIso();
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<hm::test::TempDir>();
        hm::HmDb::Connection db = hm::HmDb::Open((dir->path() / "fbs_kiz.db").string());
        state.ResumeTiming();
        for (const hm::Json& order : orders) {
            const hm::MetkaRow row(*hm::HmCollector::Long(order, "stickerId"),
                                   hm::HmExtract::MetaDetailsSgtin(order), std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, "complete",
                                   "sold");
            benchmark::DoNotOptimize(hm::HmDb::Insert(*db, "archive", row, now));
        }
        state.PauseTiming();
        db.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPerPage);
}
BENCHMARK(BM_InsertPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
