// The merge of the three sources at the scale of a large seller: n pairs spread over the excise report,
// the feed and the archive, keys overlapping between sources and GTINs shared between some barcodes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "matching/GtinFinder.h"

namespace {

std::string Digits(std::size_t value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*zu", width, value);
    return buf;
}

struct Sources {
    std::vector<hm::PairStat> excise, feed, archive;
};

// About two pairs per barcode; one GTIN in a hundred is carried by a second barcode too.
Sources MakeSources(std::size_t total) {
    const std::size_t keys = total / 2;
    std::mt19937_64 rng(20240501);
    Sources s;
    std::vector<hm::PairStat>* lists[] = {&s.excise, &s.feed, &s.archive};
    for (std::size_t src = 0; src < 3; ++src) {
        std::vector<std::size_t> order(total / 3 + (src < total % 3 ? 1 : 0));
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = (i + src * keys / 3) % keys;
        std::shuffle(order.begin(), order.end(), rng);
        for (const std::size_t k : order) {
            hm::PairStat p;
            p.Barcode = "46" + Digits(k / 2, 11);
            p.Gtin = "0" + Digits(k % 100 == 0 ? k + 2 : k, 13);
            p.KizCount = static_cast<std::int32_t>(rng() % 6);
            if (src > 0) p.LastSeen = "2024-10-" + Digits(1 + rng() % 28, 2) + "T10:00:00";
            p.NmId = static_cast<std::int64_t>(k % 7 == 0 ? 0 : 100000 + k / 2);
            lists[src]->push_back(std::move(p));
        }
    }
    return s;
}

void BM_Merge(benchmark::State& state) {
    const auto total = static_cast<std::size_t>(state.range(0));
    const Sources s = MakeSources(total);
    for (auto _ : state) {
        std::vector<hm::FoundRow> rows = hm::GtinFinder::Merge(s.excise, s.feed, s.archive);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(total));
}

// The machine's own scaling for comparison: one hash-map insert per pair, nothing else. Hash maps slow
// down per element as they outgrow the caches; the merge should follow this curve, not a steeper one.
void BM_HashReference(benchmark::State& state) {
    const auto total = static_cast<std::size_t>(state.range(0));
    const Sources s = MakeSources(total);
    for (auto _ : state) {
        std::unordered_map<std::string_view, std::size_t> seen;
        seen.reserve(total);
        for (const auto* list : {&s.excise, &s.feed, &s.archive})
            for (const hm::PairStat& p : *list)
                seen.try_emplace(p.Barcode, seen.size());
        benchmark::DoNotOptimize(seen.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(total));
}

BENCHMARK(BM_HashReference)
    ->Arg(250'000)
    ->Arg(500'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK(BM_Merge)
    ->Arg(250'000)
    ->Arg(500'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
