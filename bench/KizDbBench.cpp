// The mark-table read on a million-row "feed" table, the bare SQLite step loop over the same query as
// its floor, and the writer's autocommit insert rate.
//
// The table is built once into $HM_BENCH_DB (default: <temp>/hm_kizdb_bench_1m.db) and reused by later
// runs, so the sqlite3 shell can scan the very same file for comparison.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "storage/HmDb.h"
#include "storage/KizDb.h"

#include "BenchData.h"

namespace {

using bench::Ean13;

constexpr int kRows = 1'000'000;
constexpr int kBarcodes = 20'000;

std::string BenchPath() {
    if (const char* p = std::getenv("HM_BENCH_DB")) return p;
    return (std::filesystem::temp_directory_path() / "hm_kizdb_bench_1m.db").string();
}

// Realistic shape: 20,000 barcodes with one to four GTINs each, distinct 31-character codes, a vendor
// code per barcode (a few missing), card ids, creation times over two years, and a few bad barcodes.
void BuildFeed(const std::string& path) {
    std::filesystem::remove(path);
    auto db = hm::HmDb::Open(path);
    std::mt19937_64 rng(20240501);
    struct Product {
        std::string barcode;
        std::vector<std::string> gtins;
        std::string article;
        std::int64_t nmId;
    };
    std::vector<Product> products(kBarcodes);
    for (int b = 0; b < kBarcodes; ++b) {
        Product& p = products[static_cast<std::size_t>(b)];
        p.barcode = Ean13(460700000000ull + static_cast<std::uint64_t>(b) * 37);
        const int n = 1 + static_cast<int>(rng() % 4);
        for (int g = 0; g < n; ++g)
            p.gtins.push_back(std::to_string(g) + p.barcode);
        p.article = "ART-" + std::to_string(b) + (b % 3 == 0 ? "-XL" : "");
        p.nmId = 100'000'000 + b;
    }
    static const char alnum[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!\"%&'*+-./_,:;=<>?";
    SQLite::Transaction tx(*db);
    SQLite::Statement ins(
        *db,
        "INSERT INTO feed (metka, kiz, order_id, rid, nm_id, sku, article, created_at, sup_status, "
        "wb_status, first_seen, last_seen) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < kRows; ++i) {
        const Product& p = products[rng() % kBarcodes];
        std::string serial(13, 'A');
        // The row number in the first six characters keeps every code distinct.
        int v = i;
        for (std::size_t k = 0; k < 6; ++k, v /= 62)
            serial[k] = alnum[v % 62];
        for (std::size_t k = 6; k < 13; ++k)
            serial[k] = alnum[rng() % (sizeof alnum - 1)];
        const std::string kiz = "01" + p.gtins[rng() % p.gtins.size()] + "21" + serial;
        const unsigned long long day = rng() % 730;
        char created[32];
        std::snprintf(created, sizeof created, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ", 2023 + day / 365,
                      1 + day % 365 / 31 % 12, 1 + day % 28, static_cast<unsigned long long>(rng() % 24),
                      static_cast<unsigned long long>(rng() % 60),
                      static_cast<unsigned long long>(rng() % 60));
        ins.reset();
        ins.bind(1, static_cast<std::int64_t>(30'000'000'000ll + i));
        ins.bind(2, kiz);
        ins.bind(3, static_cast<std::int64_t>(4'000'000'000ll + i));
        ins.bind(4, "rid" + std::to_string(i));
        if (i % 50 == 0)
            ins.bind(5);
        else
            ins.bind(5, p.nmId);
        ins.bind(6, i % 200 == 0 ? p.barcode.substr(0, 12) : p.barcode);
        if (i % 40 == 0)
            ins.bind(7);
        else
            ins.bind(7, p.article);
        ins.bind(8, created);
        ins.bind(9, "complete");
        ins.bind(10, "sold");
        ins.bind(11, "2025-01-01T00:00:00.0000000Z");
        ins.bind(12, "2025-01-01T00:00:00.0000000Z");
        ins.exec();
    }
    tx.commit();
}

const std::string& FeedPath() {
    static const std::string path = [] {
        const std::string p = BenchPath();
        if (hm::HmDb::CountRows(p, "feed") != kRows) BuildFeed(p);
        std::fprintf(stderr, "bench database: %s\n", p.c_str());
        return p;
    }();
    return path;
}

void BM_ReadTable(benchmark::State& state) {
    const std::string& path = FeedPath();
    std::size_t pairs = 0;
    for (auto _ : state) {
        auto result = hm::KizDb::ReadTable(path, "feed");
        pairs = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["pairs"] = static_cast<double>(pairs);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// The floor: the same query stepped through the C API, every column's text fetched, nothing kept.
void BM_StepLoop(benchmark::State& state) {
    const std::string& path = FeedPath();
    for (auto _ : state) {
        SQLite::Database db(path, SQLite::OPEN_READONLY | SQLite::OPEN_PRIVATECACHE | SQLite::OPEN_NOMUTEX);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db.getHandle(),
                           "SELECT sku, kiz, article, COALESCE(nm_id,0), COALESCE(created_at,'') FROM feed",
                           -1, &s, nullptr);
        std::size_t bytes = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < 5; ++c) {
                sqlite3_column_text(s, c);
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(s, c));
            }
        }
        sqlite3_finalize(s);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StepLoop)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// Autocommit inserts, one statement each, into a fresh database per repetition.
void BM_Insert(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "hm_kizdb_bench_insert.db";
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-wal");
    std::filesystem::remove(path.string() + "-shm");
    auto db = hm::HmDb::Open(path.string());
    const std::string now = hm::HmDb::NowIso();
    std::int64_t metka = 0;
    for (auto _ : state) {
        ++metka;
        const std::string kiz =
            "010460700123456221" + std::to_string(metka) + "\x1D" + "91EE07\x1D" + "92tail";
        const hm::MetkaRow row(metka, kiz, metka, "rid", 123456, "4607001234562", "ART-1",
                               "2024-05-01T10:20:30Z", "new", "waiting");
        benchmark::DoNotOptimize(hm::HmDb::InsertFeed(*db, row, now));
    }
    state.SetItemsProcessed(state.iterations());
    db.reset();
    std::filesystem::remove(path);
}
BENCHMARK(BM_Insert)->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
