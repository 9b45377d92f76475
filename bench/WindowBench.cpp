// The window at a large seller's scale. A fresh data folder holds one cabinet and its saved result of
// 20,000 rows; the bench times a new main window from its construction until the grid's first painted
// frame with every row in (and reads the process's peak memory there), then one event-loop turn that
// ticks every row and the single find-cache save it must end in, then a refusal of 5 MB in the status
// bar until it is painted.
//
// Offscreen unless QT_QPA_PLATFORM says otherwise. The data folder is written by a child process, so the
// peak memory is the window's alone, not the generator's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "matching/GtinRow.h"
#include "matching/HmFindCache.h"
#include "storage/HmCabinet.h"
#include "storage/HmStore.h"
#include "ui/grid/RowsModel.h"
#include "ui/window/App.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Program.h"

#include "BenchData.h"
#include "WindowLoop.h"

namespace {

using bench::Ean13;
using bench::PeakRssMb;
using bench::RunUntil;
using bench::Settle;

using Steady = std::chrono::steady_clock;

constexpr int kRows = 20'000;
constexpr auto kPatience = std::chrono::seconds(30);

hm::HmCabinet BenchCabinet() {
    hm::HmCabinet c;
    c.Name = "Большой продавец";
    // Not a three-part token: no seller id, so telemetry never reaches for the network.
    c.Token = "bench-cabinet-token";
    c.Inn = "7700000000";
    c.Id = hm::HmStore::IdFor(c.Token);
    return c;
}

// The GTIN-14 a barcode's marking codes carry: the EAN-13 behind a leading zero.
std::string GtinOf(std::uint64_t twelve) {
    return "0" + Ean13(twelve);
}

std::uint64_t BarcodeBase(int line) {
    return 460700000000ull + static_cast<std::uint64_t>(line) * 37;
}

// A large clothing seller's result: cards of four sizes, names of about 60 characters, three lines of
// evidence. One row in eight offers two GTINs and one in 32 three, half of the extra ones a neighbouring
// size's; one row in 40 carries the previous row's GTIN. Saved unticked (the user's "Снять все"), so
// ticking all of them changes every row.
hm::GtinRowList MakeRows() {
    static const char* const kinds[] = {"Платье женское",      "Футболка мужская", "Джинсы прямые",
                                        "Куртка демисезонная", "Свитер вязаный",   "Брюки классические",
                                        "Юбка плиссированная", "Рубашка офисная"};
    static const char* const looks[] = {"летнее из хлопка с коротким рукавом",
                                        "оверсайз с капюшоном на молнии", "с высокой посадкой и карманами",
                                        "приталенное из вискозы, миди", "из мериносовой шерсти, свободное"};
    static const char* const colours[] = {"чёрный", "белый", "бежевый", "синий", "зелёный", "серый"};
    static const char* const sizes[] = {"S", "M", "L", "XL", "42", "44", "46", "48"};

    std::mt19937_64 rng(20241014);
    hm::GtinRowList rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        auto row = std::make_shared<hm::GtinRow>();
        const int card = i / 4;
        row->Barcode = Ean13(BarcodeBase(i));
        row->Name = std::string(kinds[card % 8]) + " " + looks[card % 5] + ", цвет " + colours[card % 6];
        row->Size = sizes[(i % 4) + (card % 2) * 4];
        row->NmId = std::to_string(180'000'000 + card);
        row->Confirmations = 1 + static_cast<std::int32_t>(rng() % 9);
        row->Valid = i % 33 != 0;

        const bool reused = i % 40 == 39;
        const std::uint64_t own = BarcodeBase(reused ? i - 1 : i);
        row->Options.push_back(hm::MakeOption(GtinOf(own), row->Confirmations, "поставки, лента"));
        const int extra = i % 32 == 5 ? 2 : i % 8 == 3 ? 1 : 0;
        for (int k = 1; k <= extra; ++k) {
            const bool neighbour = rng() % 2 == 0;
            const std::uint64_t other = neighbour ? BarcodeBase(i ^ k)
                                                  : std::uint64_t{470000000000} +
                                                        static_cast<std::uint64_t>(i) * 7 +
                                                        static_cast<std::uint64_t>(k);
            row->Options.push_back(hm::MakeOption(GtinOf(other), 1 + static_cast<std::int32_t>(rng() % 3),
                                                  k == 1 ? "лента" : "архив"));
        }
        row->SetSelectedOption(row->Options.front());

        const unsigned day = 1 + static_cast<unsigned>(rng() % 28);
        row->Details = "поставки: " + std::to_string(row->Confirmations) + " КИЗ, последний " +
                       (day < 10 ? "0" : "") + std::to_string(day) +
                       ".10.2024\nлента: " + std::to_string(rng() % 20) +
                       " заказов по этому ШК\nархив: " + std::to_string(rng() % 6) + " КИЗ с этим GTIN";
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Fixture {
    hm::HmCabinet cabinet;
    std::filesystem::path live;      // the cabinet's find_cache.json, as the window reads and writes it
    std::filesystem::path pristine;  // its copy as the generator wrote it
};

Fixture& TheFixture() {
    static Fixture f;
    return f;
}

// Writes the cabinets file and the find result in a child process; the copy lets every window start
// from the same file, whatever the previous one saved.
bool BuildFixture() {
    Fixture& f = TheFixture();
    f.cabinet = BenchCabinet();
    f.live = hm::HmFindCache::PathFor(f.cabinet);
    f.pristine = hm::HmStore::Dir() / "find_cache.pristine.json";
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        hm::HmStore::Save({f.cabinet});
        hm::HmFindCache::Save(f.cabinet, MakeRows());
        std::error_code ec;
        std::filesystem::copy_file(f.live, f.pristine, ec);
        _exit(ec ? 1 : 0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RestoreFixture() {
    const Fixture& f = TheFixture();
    std::filesystem::copy_file(f.pristine, f.live, std::filesystem::copy_options::overwrite_existing);
}

double Seconds(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

// Notes the grid's first paint once every row is in; earlier paints show an empty grid.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const hm::MainWindow& window) : window_(window) {}
    bool seen = false;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && bench::SessionOf(window_).GridRows()->size() == kRows)
            seen = true;
        return QObject::eventFilter(watched, event);
    }

private:
    const hm::MainWindow& window_;
};

struct Opened {
    std::unique_ptr<hm::MainWindow> window;
    Steady::time_point start;
    double seconds = 0;
    int savesAtPaint = 0;
};

// A new window from the saved data folder until its grid has painted the restored rows; no window when
// the paint never comes. The clock stops once the loop turn that painted has ended, so the frame counts
// whole.
Opened OpenUntilPainted() {
    RestoreFixture();
    Opened o;
    o.start = Steady::now();
    o.window = std::make_unique<hm::MainWindow>();
    FirstPaint watch(*o.window);
    QWidget* viewport = bench::Part<QTableView>(*o.window, "RowsGrid").viewport();
    viewport->installEventFilter(&watch);
    o.window->show();
    const bool painted = RunUntil([&] { return watch.seen; });
    o.seconds = Seconds(o.start);
    viewport->removeEventFilter(&watch);
    if (!painted) o.window.reset();
    if (o.window) o.savesAtPaint = bench::SessionOf(*o.window).FindCacheSaves();
    return o;
}

void Close(Opened& o) {
    o.window.reset();
    Settle();
}

// The first window of the process pays for the fonts and style caches; later ones find them warm.
double coldSeconds = -1;

// Besides the paint: the time until the restore's one save has run too (the window answers the user
// again), and how many rows the shared-GTIN marking found.
void BM_OpenAndPaint(benchmark::State& state) {
    double peakMb = 0;
    double savedSeconds = 0;
    int rows = 0;
    int shared = 0;
    int savesAtPaint = 0;
    for (auto _ : state) {
        Opened o = OpenUntilPainted();
        if (!o.window) {
            state.SkipWithError("the grid never painted the restored rows");
            break;
        }
        state.SetIterationTime(o.seconds);
        if (coldSeconds < 0) coldSeconds = o.seconds;
        peakMb = PeakRssMb();
        rows = bench::SessionOf(*o.window).GridRows()->size();
        savesAtPaint = o.savesAtPaint;
        hm::MainWindow* window = o.window.get();
        if (!RunUntil([&] { return bench::SessionOf(*window).FindCacheSaves() >= 1; })) {
            state.SkipWithError("the restored rows were never saved");
            break;
        }
        savedSeconds += Seconds(o.start);
        shared = 0;
        for (const hm::GtinRowPtr& row : bench::SessionOf(*window).GridRows()->Rows())
            shared += row->SharedGtins().empty() ? 0 : 1;
        Close(o);
    }
    state.counters["rows"] = rows;
    state.counters["shared_rows"] = shared;
    state.counters["peak_rss_MB"] = peakMb;
    state.counters["saves_at_paint"] = savesAtPaint;
    state.counters["saved_ms"] = savedSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["cold_ms"] = coldSeconds * 1000;
}
BENCHMARK(BM_OpenAndPaint)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// A window whose restored rows have painted and had their one save, settled; none (the bench skipped
// with the reason) when that never comes.
Opened OpenSettled(benchmark::State& state) {
    Opened o = OpenUntilPainted();
    hm::MainWindow* window = o.window.get();
    if (!window || !RunUntil([&] { return bench::SessionOf(*window).FindCacheSaves() >= 1; })) {
        state.SkipWithError("the restored rows never showed or were never saved");
        o.window.reset();
        return o;
    }
    Settle();
    return o;
}

// One posted turn ticks every restored row; the clock runs until the save it asked for has been written.
void BM_TickAllOneSave(benchmark::State& state) {
    int saves = 0;
    int ticked = 0;
    for (auto _ : state) {
        Opened o = OpenSettled(state);
        if (!o.window) break;
        hm::MainWindow* window = o.window.get();
        const int before = bench::SessionOf(*window).FindCacheSaves();
        const auto start = Steady::now();
        QMetaObject::invokeMethod(
            window,
            [window] {
                for (const hm::GtinRowPtr& row : bench::SessionOf(*window).GridRows()->Rows()) {
                    row->CheckedByUser = true;
                    row->SetCheck(true);
                }
            },
            Qt::QueuedConnection);
        const bool saved = RunUntil([&] { return bench::SessionOf(*window).FindCacheSaves() > before; });
        state.SetIterationTime(Seconds(start));
        if (!saved) {
            state.SkipWithError("the burst was never saved");
            break;
        }
        // A second save of the same burst would show up by now.
        Settle();
        saves = bench::SessionOf(*window).FindCacheSaves() - before;
        ticked = 0;
        for (const hm::GtinRowPtr& row : bench::SessionOf(*window).GridRows()->Rows())
            ticked += row->Check() ? 1 : 0;
        Close(o);
    }
    state.counters["rows"] = kRows;
    state.counters["ticked"] = ticked;
    state.counters["saves"] = saves;
}
BENCHMARK(BM_TickAllOneSave)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// A card-update refusal whose text is 5 MB, as a marketplace answer once was: the clock runs from the
// report until the status bar has painted it. Showing the whole text took minutes on the UI thread; the
// window must answer as fast as to a short refusal (short_ms: the same for one of 60 characters).
struct PaintWatch : QObject {
    bool seen = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) seen = true;
        return QObject::eventFilter(watched, event);
    }
};

// Seconds from the report until the status bar has painted it; negative when it never did.
double ShowAndPaint(hm::MainWindow& window, const std::string& text) {
    PaintWatch painted;
    QLabel& status = bench::Part<QLabel>(window, "StatusText");
    const QString start = QString::fromStdString(text.substr(0, 40));
    const auto begin = Steady::now();
    window.Status(text, false);
    const bool reported = RunUntil([&] { return status.text().startsWith(start); });
    status.installEventFilter(&painted);
    const bool drawn = reported && RunUntil([&] { return painted.seen; });
    const double seconds = Seconds(begin);
    status.removeEventFilter(&painted);
    return drawn ? seconds : -1;
}

void BM_HugeRefusalStatus(benchmark::State& state) {
    std::string refusal = "WB отклонил отправку: Ошибка в карточке:";
    while (refusal.size() < 5'000'000)
        refusal += " неверное значение поля";
    const std::string brief = "WB отклонил отправку: Превышен лимит карточек";
    qsizetype shown = 0;
    double shortSeconds = 0;
    for (auto _ : state) {
        Opened o = OpenSettled(state);
        if (!o.window) break;
        hm::MainWindow* window = o.window.get();
        const double briefSeconds = ShowAndPaint(*window, brief);
        window->Status("—");
        Settle();
        const double seconds = ShowAndPaint(*window, refusal);
        if (seconds < 0 || briefSeconds < 0) {
            state.SkipWithError("a refusal was never shown");
            break;
        }
        state.SetIterationTime(seconds);
        shortSeconds += briefSeconds;
        shown = bench::Part<QLabel>(*window, "StatusText").text().size();
        Close(o);
    }
    state.counters["refusal_bytes"] = static_cast<double>(refusal.size());
    state.counters["shown_chars"] = static_cast<double>(shown);
    state.counters["short_ms"] = shortSeconds * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HugeRefusalStatus)
    ->UseManualTime()
    ->Iterations(2)
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const QTemporaryDir runtime;
    bench::PrepareToolkit(runtime);
    QTemporaryDir data;
    hm::HmStore::DirOverride = std::filesystem::path(data.path().toStdString()) / "data";
    if (!BuildFixture()) {
        std::fprintf(stderr, "could not write the bench data folder under %s\n",
                     data.path().toLocal8Bit().data());
        return 1;
    }
    const auto app = hm::Program::BuildApp(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    hm::HmStore::DirOverride.reset();
    return 0;
}
