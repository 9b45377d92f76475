// The card index over a full cards list (20,000 cards, the most the list returns) and the update bodies
// of a large add command (3,000 cards), each at a quarter, a half and the whole size to show they grow
// linearly. The cards carry the fields the marketplace sends that neither reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/Json.h"
#include "matching/CardIndex.h"
#include "matching/CardPayload.h"
#include "platform/Platform.h"
#include "storage/HmStore.h"

namespace {

std::string Digits(std::size_t value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*zu", width, value);
    return buf;
}

// Three sizes of two barcodes each, ten characteristics, a description of a few hundred characters.
std::vector<hm::Json> MakeCards(std::size_t n) {
    std::vector<hm::Json> cards;
    cards.reserve(n);
    const std::string description(300, 'x');
    for (std::size_t i = 0; i < n; ++i) {
        std::string sizes;
        for (std::size_t s = 0; s < 3; ++s) {
            const std::string a = "20" + Digits(i * 6 + s * 2, 11), b = "20" + Digits(i * 6 + s * 2 + 1, 11);
            if (s) sizes += ",";
            sizes += R"({"chrtID":)" + std::to_string(i * 3 + s) + R"(,"techSize":")" +
                     std::to_string(40 + 2 * s) + R"(","wbSize":")" + std::to_string(42 + 2 * s) +
                     R"(","price":1990,"skus":[")" + a + R"(",")" + b + R"("]})";
        }
        std::string chars;
        for (int c = 0; c < 9; ++c)
            chars += R"({"id":)" + std::to_string(1000 + c) + R"(,"name":"Характеристика )" +
                     std::to_string(c) + R"(","value":)" +
                     (c % 3 == 0 ? std::string("42") : R"(["значение"])") + "},";
        chars += R"({"id":14177449,"name":"Цвет","value":["чёрный","белый"]})";
        cards.push_back(hm::ParseJson(
            R"({"nmID":)" + std::to_string(100000000 + i) + R"(,"imtID":)" +
            std::to_string(50000000 + i / 4) +
            R"(,"nmUUID":"0f0f0f0f-0000-0000-0000-000000000000","subjectID":105,"subjectName":"Платья",)"
            R"("vendorCode":"HM-)" +
            std::to_string(i) + R"(","brand":"Бренд","title":"Платье летнее","description":")" + description +
            R"(","needKiz":true,"kizMarked":true,"photos":[{"big":"https://example.invalid/1.webp"}],)"
            R"("dimensions":{"length":30,"width":20,"height":5,"weightBrutto":0.35,"isValid":true},)"
            R"("characteristics":[)" +
            chars + R"(],"sizes":[)" + sizes +
            R"(],"tags":[],"createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-06-01T00:00:00Z"})"));
    }
    return cards;
}

void BM_CardIndexBuild(benchmark::State& state) {
    const std::vector<hm::Json> cards = MakeCards(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        hm::CardIndex::Map index = hm::CardIndex::Build(cards);
        benchmark::DoNotOptimize(index.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One barcode of every size mapped to a GTIN, as the add command maps the rows the user ticked. The
// vendor codes carry no blanks and no size has a GTIN yet, so no log line is written: the figure is
// the builder's own.
void BM_CardPayloadBuild(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<hm::Json> cards = MakeCards(n);
    std::vector<hm::CardPayload::GtinMap> maps(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t s = 0; s < 3; ++s)
            maps[i]["20" + Digits(i * 6 + s * 2, 11)] = {"0" + Digits(i * 3 + s, 13)};
    hm::HmStore::DirOverride = hm::Platform::TempDir() / ("hm-bench-" + hm::Platform::NewGuidHex());
    for (auto _ : state) {
        std::vector<hm::Json> bodies;
        bodies.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            bodies.push_back(hm::CardPayload::Build(cards[i], maps[i]));
        benchmark::DoNotOptimize(bodies.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_CardIndexBuild)
    ->Arg(5'000)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK(BM_CardPayloadBuild)
    ->Arg(750)
    ->Arg(1'500)
    ->Arg(3'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
