// "Найти" at a large seller's scale, against the tests' stand-in server on loopback: 20,000 cards in
// 200 pages of 100, an excise report of 20,000 lines and a million marks in each of the two tables of
// the cabinet's order-mark database. The marketplace's pacing waits on the virtual clock, so they pass
// at once; what is left is the program's own work and the stand-in's. The stand-in runs in a process of
// its own, so the memory figures are the program's alone; its answers are built there before the run,
// its handlers only pick and copy one, and the time they take is measured and taken off.
//
// BM_FindFirst (the process's first), BM_Find (a fresh window each time) and BM_FindAgain (a second Find
// in the same window, the report then cached) click "Найти" in the real window and run the event loop
// until the status reports the result. Besides the program's own time they report the longest gap
// between two ticks of a 10 ms timer on the UI thread (how late the window could have answered the
// user), the resident memory before and after the Find (once the window's background work has ended)
// and the process's peak, and the window's own timeline: each background step starts with a
// new watcher of the window and ends with that watcher's call-out on the UI thread; the rows going in
// show as the model's insert signals, and the save as the window's posted call after which its save
// counter has moved. HM_FIND_TRACE=1 also prints every long stretch between two events. Each Find also
// prints one line: its memory and its longest UI step with the phase it fell in.
//
// BM_FindAgainFiveTimes runs five Finds in one window: the resident memory after each shows whether
// repeated Finds keep the program at one size. BM_CabinetSwitch switches between two cabinets whose
// saved results hold 20,000 rows each, with 3,000 entries in the telemetry queue file, which each switch
// to another seller reloads.
//
// BM_Add runs a Find of the 20,000 cards in a fresh window, clicks "Отметить все" and then "Добавить",
// and runs the event loop until the command's status reports the GTINs in place: the bodies go out in
// batches of 50 (the stand-in takes every update), the minute's wait passes on the virtual clock, every
// card is read again (now with its GTINs) and the pairs are checked; the rows of deleted cards, which
// the marks still name, are ticked too, so the error list is read before the report. BM_Collect runs
// "Собрать ленту и архив" in a fresh window over the bench's database: the feed's three windows and the
// archive's months of new orders (the slices of 100 for statuses, stickers and codes found by their
// first order); each run starts on the same virtual morning from the database the Finds read, which is
// kept aside and put back. Both print one line per run: the longest UI step and its phase (watched until
// 300 ms after the final status, so that the releases the command's end posted count), the click,
// the command's own time (from the click to its final status, less the stand-in's handler time) and
// what it sent or wrote. Their phases are the stretches from one event's start to the next, each named
// by the event that opened it (a background step's result coming back, told by what the stand-in
// answered while it ran; a turn of the add plan's making or of its leftovers' freeing; a status shown; a
// paint; the result's save); HM_FIND_TRACE=1 prints every stretch of more than 12 ms and the longest of
// each kind.
//
// BM_FindSteps calls the same core functions on the same data in the same order, each timed alone,
// with a few figures beside the run: the parse alone, the exchange alone, handing the cards over by copy.
//
// The data folder and its mark database are written by a child process before the toolkit starts, so
// the peak memory is the program's alone, not the generator's.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QChildEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/Endpoints.h"
#include "common/HttpClient.h"
#include "common/Json.h"
#include "marketplace/WbApi.h"
#include "matching/AddPlan.h"
#include "matching/CardIndex.h"
#include "matching/Codeweave.h"
#include "matching/FindRows.h"
#include "matching/GtinFinder.h"
#include "matching/HmFindCache.h"
#include "platform/TokenForm.h"
#include "reporting/HmTelemetry.h"
#include "reporting/HmTelemetryJson.h"
#include "storage/ExciseStore.h"
#include "storage/HmCabinet.h"
#include "storage/HmDb.h"
#include "storage/HmStore.h"
#include "storage/KizDb.h"
#include "support/StandIn.h"
#include "support/VirtualClock.h"
#include "ui/commands/AddCommand.h"
#include "ui/commands/Async.h"
#include "ui/commands/CollectCommand.h"
#include "ui/commands/FindCommand.h"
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

using hm::test::Api;
using hm::test::StandIn;
using hm::test::StandInAnswer;
using hm::test::StandInRequest;
using Steady = std::chrono::steady_clock;

constexpr int kPages = 200;
constexpr int kPerPage = 100;
constexpr int kCards = kPages * kPerPage;
constexpr int kBarcodes = 20'000;  // distinct barcodes in the cards
constexpr int kOrphans = 400;      // barcodes of deleted cards, still in the marks
constexpr int kExciseLines = 20'000;
constexpr int kMarks = 1'000'000;  // per table
constexpr auto kPatience = std::chrono::seconds(60);
// Find's background steps: the cards, the excise report, the feed, the archive, the merge into rows.
constexpr int kFindSteps = 5;

constexpr const char* kCardsPath = "/content/v2/get/cards/list";
constexpr const char* kExcisePath = "/api/v1/analytics/excise-report";
constexpr const char* kUpdatePath = "/content/v2/cards/update";
constexpr const char* kRefusalsPath = "/content/v2/cards/error/list";
constexpr const char* kFeedPath = "/api/v3/orders";
constexpr const char* kStatusPath = "/api/v3/orders/status";
constexpr const char* kStickersPath = "/api/v3/orders/stickers";
constexpr const char* kMetaPath = "/api/marketplace/v3/orders/meta";
constexpr const char* kArchivePath = "/api/marketplace/v3/fbs/orders/archive";

// "Собрать ленту и архив": new orders in the feed's last three 28-day windows and in the archive's
// two years before, each with a sticker number the database does not hold yet. Into tables of a million
// rows each new order costs the program about 0.17 ms on this machine (requests, parsing, an autocommit
// insert), so 30,000 keep a run at about five seconds; the UI thread's share hangs on the database's
// size, not on theirs. Every collection starts on the same morning (2026-01-15, 09:00 UTC), so it asks
// for the windows and months the answers were built for.
constexpr int kFeedOrders = 10'000;
constexpr int kFeedWindows = 3;
constexpr int kArchiveOrders = 20'000;
constexpr int kArchiveMonths = 24;  // the months before the current one
constexpr int kOrdersPerPage = 1000;
constexpr int kOrdersPerSlice = 100;
constexpr std::int64_t kFeedOrderId = 5'000'000'000;
constexpr std::int64_t kArchiveOrderId = 6'000'000'000;
constexpr std::int64_t kFeedSticker = 31'000'000'000;
constexpr std::int64_t kArchiveSticker = 21'000'000'000;
constexpr std::int64_t kCollectMorning = 1'768'467'600;

hm::HmCabinet BenchCabinet() {
    hm::HmCabinet c;
    c.Name = "Большой продавец";
    // Not a three-part token: no seller id, so telemetry never reaches for the network.
    c.Token = "bench-find-token";
    c.Inn = "7700000000";
    c.Id = hm::HmStore::IdFor(c.Token);
    return c;
}

std::string BarcodeOf(int b) {
    return Ean13(204'000'000'000ull + static_cast<std::uint64_t>(b) * 37);
}

// A GTIN-14 with its check digit: an EAN-13 behind a leading zero.
std::string GtinOf(int g) {
    return "0" + Ean13(460'123'400'000ull + static_cast<std::uint64_t>(g) * 13);
}

// ---- the seller: what the cards list and what the three sources have seen

struct Product {
    std::string barcode;
    std::int64_t nmId = 0;
    std::string article;
    std::vector<std::string> gtins;  // what its marking codes carry
    std::vector<int> percent;        // the share of each GTIN among its codes
    double weight = 0;               // how often it sells; 0: never in the mark tables
    double archiveTilt = 1;          // the archive's weight against the feed's
    int weakCodes = 0;               // only this many feed rows (too few to confirm anything)
    int exciseCodes = 0;             // lines in the excise report
};

struct CardPlan {
    std::int64_t nmId = 0;
    std::vector<int> sizes;  // the barcode of each size, -1 for a size without one
    bool gtinInCard = false;
};

struct Plan {
    std::vector<CardPlan> cards;
    std::vector<Product> products;  // the cards' barcodes, then the deleted cards' ones
};

// The overlap of a large clothing seller: most barcodes sell, a quarter of them also through the excise
// report; one in sixteen carries two GTINs (a relabelled batch), three in a hundred the neighbouring
// size's GTIN instead of or besides its own; one in twenty-five has one or two codes only, one in twelve
// never sold; one card in twenty-five already holds its GTIN. Cards have one size, every tenth two; one card
// in twenty has no barcode yet and one in twenty repeats the card before it, so the 20,000 cards hold 20,000
// barcodes.
Plan MakePlan() {
    Plan plan;
    std::mt19937_64 rng(20251201);
    std::lognormal_distribution<double> popularity(0.0, 1.0);
    plan.cards.resize(kCards);
    std::vector<std::int64_t> nmOf(kBarcodes + kOrphans, 0);
    int next = 0;
    for (int i = 0; i < kCards; ++i) {
        CardPlan& c = plan.cards[static_cast<std::size_t>(i)];
        c.nmId = 180'000'000 + static_cast<std::int64_t>(i) * 3;
        if (i % 20 == 7) {
            c.sizes = {-1};
        } else if (i % 20 == 13) {
            c.sizes = {plan.cards[static_cast<std::size_t>(i - 1)].sizes.front()};
        } else if (i % 10 == 0) {
            c.sizes = {next, next + 1};
            next += 2;
        } else {
            c.sizes = {next++};
        }
        c.gtinInCard = i % 25 == 3 && c.sizes.front() >= 0;
        for (int b : c.sizes)
            if (b >= 0 && nmOf[static_cast<std::size_t>(b)] == 0) nmOf[static_cast<std::size_t>(b)] = c.nmId;
    }

    plan.products.resize(kBarcodes + kOrphans);
    for (int b = 0; b < kBarcodes + kOrphans; ++b) {
        Product& p = plan.products[static_cast<std::size_t>(b)];
        p.barcode = BarcodeOf(b);
        p.nmId = b < kBarcodes ? nmOf[static_cast<std::size_t>(b)] : 170'000'000 + b;
        p.article = "ART-" + std::to_string(b / 2) + (b % 2 ? "-L" : "-M");
        const std::string own = GtinOf(b);
        const std::string neighbour = GtinOf(b ^ 1);
        const int roll = static_cast<int>(rng() % 100);
        if (b >= kBarcodes || roll >= 21) {
            p.gtins = {own};
            p.percent = {100};
        } else if (roll < 8) {
            continue;  // never sold
        } else if (roll < 12) {
            p.gtins = {own};
            p.percent = {100};
            p.weakCodes = 1 + static_cast<int>(rng() % 2);
            continue;
        } else if (roll < 18) {
            p.gtins = {own, GtinOf(kBarcodes + kOrphans + b)};
            p.percent = {70, 30};
        } else if (roll < 20) {
            p.gtins = {neighbour};
            p.percent = {100};
        } else {
            p.gtins = {own, neighbour};
            p.percent = {60, 40};
        }
        p.weight = popularity(rng);
        p.archiveTilt = std::exp(0.5 * (static_cast<double>(rng() % 1000) / 500.0 - 1.0));
        if (rng() % 4 == 0) {
            p.exciseCodes = 3 + static_cast<int>(rng() % 4);
            if (rng() % 10 == 0) p.weight = 0;  // sold through the warehouses only
        }
    }
    // Exactly the report's length: spread what is missing, or trim from the end.
    int lines = 0;
    for (const Product& p : plan.products)
        lines += p.exciseCodes;
    for (std::size_t i = 0; lines != kExciseLines; i = (i + 1) % plan.products.size()) {
        Product& p = plan.products[i];
        if (p.exciseCodes == 0) continue;
        if (lines < kExciseLines) {
            ++p.exciseCodes;
            ++lines;
        } else if (p.exciseCodes > 1) {
            --p.exciseCodes;
            --lines;
        }
    }
    return plan;
}

std::size_t PickGtin(const Product& p, std::mt19937_64& rng) {
    int roll = static_cast<int>(rng() % 100);
    for (std::size_t g = 0; g < p.percent.size(); ++g) {
        roll -= p.percent[g];
        if (roll < 0) return g;
    }
    return 0;
}

const char kSerialChars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!\"%&'*+-./_,:;=<>?";

// A short marking code as the collector keeps it: "01", the GTIN, "21" and a 13-character serial whose
// first six characters are the running number, so every code is distinct.
std::string Kiz(const std::string& gtin, std::uint64_t number, std::mt19937_64& rng) {
    std::string kiz = "01" + gtin + "21";
    for (int k = 0; k < 6; ++k, number /= 62)
        kiz += kSerialChars[number % 62];
    for (int k = 6; k < 13; ++k)
        kiz += kSerialChars[rng() % (sizeof kSerialChars - 1)];
    return kiz;
}

// ---- the marketplace's answers, built before the run

// The cards come in ascending change time, one minute apart, as the cursor pages them.
std::string UpdatedAt(int i) {
    char text[64];  // room for any int, which the compiler cannot rule out
    std::snprintf(text, sizeof text, "2025-11-%02dT%02d:%02d:00.000000Z", 1 + i / 1440, i / 60 % 24, i % 60);
    return text;
}

// With `added`, the card as it reads once every GTIN its barcodes were sold under has been written
// into its sizes: what the add command's re-read finds after its updates.
std::string CardJson(const CardPlan& c, int i, const Plan& plan, bool added = false) {
    static const char* const kinds[] = {"Платье женское",      "Футболка мужская", "Джинсы прямые",
                                        "Куртка демисезонная", "Свитер вязаный",   "Брюки классические",
                                        "Юбка плиссированная", "Рубашка офисная"};
    static const char* const subjects[] = {"Платья",  "Футболки", "Джинсы", "Куртки",
                                           "Свитеры", "Брюки",    "Юбки",   "Рубашки"};
    static const char* const looks[] = {"летнее из хлопка с коротким рукавом",
                                        "оверсайз с капюшоном на молнии", "с высокой посадкой и карманами",
                                        "приталенное из вискозы, миди", "из мериносовой шерсти, свободное"};
    static const char* const colours[] = {"чёрный", "белый", "бежевый", "синий", "зелёный", "серый"};
    static const char* const letters[] = {"XS", "S", "M", "L", "XL", "XXL"};
    static const char* const russian[] = {"40", "42", "44", "46", "48", "50"};
    const std::string nm = std::to_string(c.nmId);
    const std::string vol = std::to_string(c.nmId / 100'000);
    const std::string part = std::to_string(c.nmId / 1'000);
    const std::string photo =
        "https://basket-12.wbbasket.ru/vol" + vol + "/part" + part + "/" + nm + "/images/";

    std::string j;
    j.reserve(2048);
    j += R"({"nmID":)" + nm + R"(,"imtID":)" + std::to_string(c.nmId / 2 + 7) +
         R"(,"nmUUID":"0190a2b4-7c1e-7d3a-9f00-)" + std::to_string(100'000'000'000LL + i) +
         R"(","subjectID":)" + std::to_string(60 + i % 8) + R"(,"subjectName":")" + subjects[i % 8] +
         R"(","vendorCode":"art-)" + nm + R"(","brand":"Рондиса","title":")" + kinds[i % 8] + " " +
         looks[i % 5] + R"(","description":"Модель из новой коллекции. )" + looks[(i + 2) % 5] +
         R"(. Ткань приятная к телу, не теряет форму после стирки; посадка по размерной сетке, )" +
         R"(рост модели на фото 172 см. Уход: деликатная стирка при 30 градусах.","photos":[)";
    for (int k = 1; k <= 2; ++k) {
        const std::string n = std::to_string(k);
        j += std::string(k > 1 ? "," : "") + R"({"big":")" + photo + "big/" + n + R"(.webp","c246x328":")" +
             photo + "c246x328/" + n + R"(.webp","c516x688":")" + photo + "c516x688/" + n +
             R"(.webp","square":")" + photo + "square/" + n + R"(.webp","tm":")" + photo + "tm/" + n +
             R"(.webp"})";
    }
    j += R"(],"dimensions":{"length":30,"width":20,"height":5,"weightBrutto":0.45,"isValid":true},)";
    j += R"("characteristics":[)";
    if (i % 9 != 4)
        j += R"({"id":14177449,"name":"Цвет","value":[")" + std::string(colours[i % 6]) + R"("]},)";
    j += R"({"id":14177451,"name":"Состав","value":["хлопок 95%","эластан 5%"]},)"
         R"({"id":50,"name":"Страна производства","value":["Россия"]}],"sizes":[)";
    for (std::size_t s = 0; s < c.sizes.size(); ++s) {
        const int size = (i + static_cast<int>(s)) % 6;
        j += std::string(s ? "," : "") + R"({"chrtID":)" +
             std::to_string(300'000'000LL + i * 2 + static_cast<long long>(s)) + R"(,"techSize":")" +
             letters[size] + R"(","wbSize":")" + russian[size] + R"(","skus":[)";
        const int b = c.sizes[s];
        if (b >= 0) {
            j += '"' + plan.products[static_cast<std::size_t>(b)].barcode + '"';
            const bool held = c.gtinInCard && s == 0;
            if (held) j += ",\"" + GtinOf(b) + '"';
            if (added)
                for (const std::string& gtin : plan.products[static_cast<std::size_t>(b)].gtins)
                    if (!held || gtin != GtinOf(b)) j += ",\"" + gtin + '"';
        }
        j += "]}";
    }
    j += R"(],"tags":[],"createdAt":"2024-03-01T10:00:00.000000Z","updatedAt":")" + UpdatedAt(i) + R"("})";
    return j;
}

struct Answers {
    std::vector<std::string> pages;
    std::vector<std::string> pagesAdded;  // the same pages once an update has come (see CardJson)
    std::unordered_map<std::int64_t, std::size_t> pageAfter;  // the cursor's card id → the next page
    std::vector<std::int64_t> lastNm;                         // each page's cursor
    std::string emptyPage = R"({"cards":[],"cursor":{"updatedAt":"","nmID":0,"total":0}})";
    std::string excise;
    std::size_t cardBytes = 0;

    // "Собрать ленту и архив": the feed's pages by the window's dateTo and the cursor, the answers on its
    // statuses, stickers and codes by slices of 100 orders, the archive's pages by month (yyyymm).
    std::unordered_map<std::int64_t, std::vector<std::string>> feedPages;
    std::vector<std::string> statuses, stickers, metas;
    std::unordered_map<std::int64_t, std::vector<std::string>> archivePages;
    std::string noOrders = R"({"orders":[],"next":0})";
};

// A serial may hold a quotation mark, which the answer's text escapes.
std::string JsonText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A marking code as the orders API hands it out: the crypto tail after the short code, which the
// collector cuts off.
std::string SgtinValue(const std::string& kiz) {
    return R"([")" + JsonText(kiz) + R"(\u001d91EE11\u001d92dGVzdA=="])";
}

// The orders of a large seller's last months: products as often as they sell, codes of the GTINs they
// are sold under. The feed's orders come window after window in the order the collector gathers them,
// so its slices of 100 are runs of ids and each answer is found by its first id.
void MakeOrderAnswers(const Plan& plan, Answers& a) {
    using std::chrono::days;
    using std::chrono::sys_days;
    using std::chrono::year_month_day;
    std::mt19937_64 rng(20251204);
    std::vector<double> weights;
    for (const Product& p : plan.products)
        weights.push_back(p.weight);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::uint64_t number = 70'000'000;
    const auto created = [&](const year_month_day& day) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(day.year()),
                      static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                      static_cast<int>(rng() % 24), static_cast<int>(rng() % 60),
                      static_cast<int>(rng() % 60));
        return std::string(text);
    };
    // The cursor of a page is the next page's number, 0 on the last.
    const auto paged = [](const std::vector<std::string>& orders) {
        std::vector<std::string> pages;
        for (std::size_t at = 0; at < orders.size(); at += kOrdersPerPage) {
            const std::size_t end = std::min(orders.size(), at + kOrdersPerPage);
            std::string body = R"({"orders":[)";
            for (std::size_t k = at; k < end; ++k)
                body += (k > at ? "," : "") + orders[k];
            body += R"(],"next":)" + std::to_string(end < orders.size() ? pages.size() + 1 : 0) + "}";
            pages.push_back(std::move(body));
        }
        return pages;
    };
    // A sticker's picture is a small PNG in base64; only its length matters here.
    std::string picture = "iVBORw0KGgoAAAANSUhEUgAAAOgAAACgAQMAAAD";
    while (picture.size() < 1200)
        picture += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[rng() % 64];

    const sys_days today = std::chrono::floor<days>(sys_days() + std::chrono::seconds(kCollectMorning));
    std::vector<std::vector<std::string>> windows(kFeedWindows);
    std::string status, sticker, meta;
    for (int n = 0; n < kFeedOrders; ++n) {
        const int window = n * kFeedWindows / kFeedOrders;
        const sys_days end = today - days(28 * window);
        const Product& p = plan.products[pick(rng)];
        const std::string id = std::to_string(kFeedOrderId + n);
        windows[static_cast<std::size_t>(window)].push_back(
            R"({"address":null,"scanPrice":null,"deliveryType":"fbs","supplyId":"WB-GI-)" +
            std::to_string(90'000'000 + n / 500) + R"(","orderUid":"ou-)" + id + R"(","article":")" +
            p.article + R"(","colorCode":"","rid":"rid-)" + id + R"(","createdAt":")" +
            created(year_month_day(end - days(1 + rng() % 27))) + R"(","offices":["Москва"],"skus":[")" +
            p.barcode + R"("],"id":)" + id + R"(,"warehouseId":1203011,"nmId":)" + std::to_string(p.nmId) +
            R"(,"chrtId":)" + std::to_string(p.nmId * 2) +
            R"(,"price":249000,"convertedPrice":249000,"currencyCode":643,"convertedCurrencyCode":643,)"
            R"("cargoType":1,"isZeroOrder":false})");
        const std::string stickerId = std::to_string(kFeedSticker + n);
        const bool first = n % kOrdersPerSlice == 0;
        status += std::string(first ? "" : ",") + R"({"id":)" + id +
                  R"(,"supplierStatus":"complete","wbStatus":"sold"})";
        sticker += std::string(first ? "" : ",") + R"({"orderId":)" + id + R"(,"partA":")" +
                   stickerId.substr(0, 5) + R"(","partB":")" + stickerId.substr(5) + R"(","barcode":"*)" +
                   stickerId + R"(","file":")" + picture + R"("})";
        meta += std::string(first ? "" : ",") + R"({"id":)" + id + R"(,"meta":{"sgtin":{"value":)" +
                SgtinValue(Kiz(p.gtins[PickGtin(p, rng)], number++, rng)) + "}}}";
        if ((n + 1) % kOrdersPerSlice == 0 || n + 1 == kFeedOrders) {
            a.statuses.push_back(R"({"orders":[)" + status + "]}");
            a.stickers.push_back(R"({"stickers":[)" + sticker + "]}");
            a.metas.push_back(R"({"orders":[)" + meta + "]}");
            status.clear();
            sticker.clear();
            meta.clear();
        }
    }
    for (int w = 0; w < kFeedWindows; ++w) {
        // The collector asks for a window up to the day after its last.
        const sys_days dateTo = today - days(28 * w) + days(1);
        a.feedPages[std::chrono::duration_cast<std::chrono::seconds>(dateTo.time_since_epoch()).count()] =
            paged(windows[static_cast<std::size_t>(w)]);
    }

    const std::chrono::year_month current = year_month_day(today).year() / year_month_day(today).month();
    for (int m = 1; m <= kArchiveMonths; ++m) {
        const std::chrono::year_month ym = current - std::chrono::months(m);
        std::vector<std::string> orders;
        for (int n = (m - 1) * kArchiveOrders / kArchiveMonths; n < m * kArchiveOrders / kArchiveMonths;
             ++n) {
            const Product& p = plan.products[pick(rng)];
            const std::string id = std::to_string(kArchiveOrderId + n);
            orders.push_back(
                R"({"id":)" + id + R"(,"rid":"rid-)" + id + R"(","createdAt":")" +
                created(ym / std::chrono::day(1 + static_cast<unsigned>(rng() % 28))) + R"(","stickerId":)" +
                std::to_string(kArchiveSticker + n) +
                R"(,"metaDetails":[{"key":"imei","value":null},{"key":"sgtin","value":)" +
                SgtinValue(Kiz(p.gtins[PickGtin(p, rng)], number++, rng)) +
                R"(}],"status":{"supplierStatus":"complete","wbStatus":"receive"},"product":{"nmId":)" +
                std::to_string(p.nmId) + R"(,"article":")" + p.article + R"(","skus":[")" + p.barcode +
                R"("]}})");
        }
        a.archivePages[static_cast<int>(ym.year()) * 100 +
                       static_cast<int>(static_cast<unsigned>(ym.month()))] = paged(orders);
    }
}

Answers MakeAnswers(const Plan& plan) {
    Answers a;
    for (int p = 0; p < kPages; ++p) {
        const int last = p * kPerPage + kPerPage - 1;
        const auto page = [&](bool added) {
            std::string body = R"({"cards":[)";
            for (int k = 0; k < kPerPage; ++k) {
                const int i = p * kPerPage + k;
                if (k) body += ',';
                body += CardJson(plan.cards[static_cast<std::size_t>(i)], i, plan, added);
            }
            body += R"(],"cursor":{"updatedAt":")" + UpdatedAt(last) + R"(","nmID":)" +
                    std::to_string(plan.cards[static_cast<std::size_t>(last)].nmId) + R"(,"total":)" +
                    std::to_string(kPerPage) + "}}";
            return body;
        };
        a.pageAfter[plan.cards[static_cast<std::size_t>(last)].nmId] = static_cast<std::size_t>(p) + 1;
        a.lastNm.push_back(plan.cards[static_cast<std::size_t>(last)].nmId);
        a.pages.push_back(page(false));
        a.cardBytes += a.pages.back().size();
        a.pagesAdded.push_back(page(true));
    }

    std::mt19937_64 rng(20251202);
    std::uint64_t number = 0;
    std::string previous;
    a.excise = R"({"response":{"data":[)";
    a.excise.reserve(static_cast<std::size_t>(kExciseLines) * 130);
    int line = 0;
    for (const Product& p : plan.products) {
        for (int k = 0; k < p.exciseCodes; ++k, ++line) {
            // Now and then a unit is reported twice: it counts once.
            std::string kiz = k > 0 && line % 50 == 49
                                  ? previous
                                  : Kiz(p.gtins[PickGtin(p, rng)], 50'000'000 + number++, rng);
            char srid[40];
            std::snprintf(srid, sizeof srid, "ebc%08x.%04x.%d", static_cast<unsigned>(line) * 2654435761u,
                          line % 0xffff, line % 7);
            a.excise += std::string(line ? "," : "") + R"({"barcode":")" + p.barcode +
                        R"(","excise_short":")" + JsonText(kiz) + R"(","nm_id":)" + std::to_string(p.nmId) +
                        R"(,"srid":")" + srid + "\"}";
            previous = std::move(kiz);
        }
    }
    a.excise += "]}}";
    MakeOrderAnswers(plan, a);
    return a;
}

// ---- the order-mark database

// Both tables the way the collector fills them: one row per order, every code distinct, a card id and a
// vendor code on most, now and then a barcode cut short (which the reader skips). The feed holds the
// last three months, the archive the two years before.
void WriteMarks(SQLite::Database& db, const std::string& table, const Plan& plan, std::mt19937_64& rng,
                std::uint64_t& number) {
    const bool feed = table == "feed";
    std::vector<double> weights;
    weights.reserve(plan.products.size());
    for (const Product& p : plan.products)
        weights.push_back(p.weight * (feed ? 1.0 : p.archiveTilt));
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    SQLite::Statement ins(db, "INSERT INTO " + table +
                                  " (metka, kiz, order_id, rid, nm_id, sku, article, created_at, sup_status, "
                                  "wb_status, first_seen, last_seen) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
    const std::int64_t base = feed ? 30'000'000'000LL : 20'000'000'000LL;
    int row = 0;
    const auto put = [&](const Product& p) {
        char created[32];
        if (feed)
            std::snprintf(created, sizeof created, "2025-%02d-%02dT%02d:%02d:%02dZ",
                          10 + static_cast<int>(rng() % 3), 1 + static_cast<int>(rng() % 28),
                          static_cast<int>(rng() % 24), static_cast<int>(rng() % 60),
                          static_cast<int>(rng() % 60));
        else
            std::snprintf(created, sizeof created, "%04d-%02d-%02dT%02d:%02d:%02dZ",
                          2024 + static_cast<int>(rng() % 2), 1 + static_cast<int>(rng() % 9),
                          1 + static_cast<int>(rng() % 28), static_cast<int>(rng() % 24),
                          static_cast<int>(rng() % 60), static_cast<int>(rng() % 60));
        ins.reset();
        ins.bind(1, base + row);
        ins.bind(2, Kiz(p.gtins[PickGtin(p, rng)], number++, rng));
        ins.bind(3, static_cast<std::int64_t>(4'000'000'000LL + row));
        ins.bind(4, "rid-" + std::to_string(base + row));
        if (row % 50 == 0)
            ins.bind(5);
        else
            ins.bind(5, p.nmId);
        ins.bind(6, row % 200 == 0 ? p.barcode.substr(0, 12) : p.barcode);
        if (row % 40 == 0)
            ins.bind(7);
        else
            ins.bind(7, p.article);
        ins.bind(8, created);
        ins.bind(9, "complete");
        ins.bind(10, feed ? "sold" : "receive");
        ins.bind(11, "2025-12-31T00:00:00.0000000Z");
        ins.bind(12, "2025-12-31T00:00:00.0000000Z");
        ins.exec();
        ++row;
    };
    if (feed)
        for (const Product& p : plan.products)
            for (int k = 0; k < p.weakCodes; ++k)
                put(p);
    while (row < kMarks)
        put(plan.products[pick(rng)]);
}

// What the stand-in's process tells the bench, in memory the two processes share.
struct StandInCounts {
    std::atomic<std::int64_t> cardsNs{0};   // the stand-in's handler time for card pages
    std::atomic<std::int64_t> exciseNs{0};  // and for the report
    std::atomic<int> cardPages{0};
    // Card updates and the error list: the handler time, the requests and the cards they carried. Once
    // an update has come, the cards list answers with the GTINs in the cards.
    std::atomic<std::int64_t> updatesNs{0};
    std::atomic<int> updates{0};
    std::atomic<int> updatedCards{0};
    std::atomic<int> refusalReads{0};
    // The orders API: the handler time and the requests.
    std::atomic<std::int64_t> ordersNs{0};
    std::atomic<int> ordersRequests{0};
    std::size_t cardBytes = 0, exciseBytes = 0;  // set before it answers
};

struct Bench {
    hm::HmCabinet cabinet;
    std::vector<std::int64_t> lastNm;  // each page's cursor
    StandInCounts* counts = nullptr;
    pid_t standIn = -1;
    hm::ClockSource* clock = nullptr;  // the virtual clock of the whole run
};

Bench& TheBench() {
    static Bench b;
    return b;
}

// The cabinets file and the mark database, written by a child process.
bool WriteDataFolder(const Plan& plan) {
    const Bench& b = TheBench();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        try {
            hm::HmStore::Save({b.cabinet});
            hm::HmDb::Connection db = hm::HmDb::Open(hm::HmStore::DbPathFor(b.cabinet).string());
            std::mt19937_64 rng(20251203);
            std::uint64_t number = 0;
            for (const std::string table : {"feed", "archive"}) {
                SQLite::Transaction tx(*db);
                WriteMarks(*db, table, plan, rng, number);
                tx.commit();
            }
            db->exec("PRAGMA wal_checkpoint(TRUNCATE);");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::int64_t NsSince(Steady::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - start).count();
}

// Every card update is taken (its cards counted by their ids) and no refusal is listed. The orders
// API's answers are found by the feed window's end and the cursor, by the first order of a slice, and
// by the archive's month and the cursor; anything else gets no orders.
void ScriptAddAndCollect(StandIn& standIn, const Answers& answers, StandInCounts& counts) {
    standIn.SetHandler("POST", kUpdatePath, [&counts](const StandInRequest& r) {
        const auto start = Steady::now();
        int cards = 0;
        for (std::size_t at = r.body.find("\"nmID\":"); at != std::string::npos;
             at = r.body.find("\"nmID\":", at + 7))
            ++cards;
        counts.updatedCards.fetch_add(cards);
        counts.updates.fetch_add(1);
        StandInAnswer a =
            StandInAnswer::Json(R"({"data":null,"error":false,"errorText":"","additionalErrors":null})");
        counts.updatesNs.fetch_add(NsSince(start));
        return a;
    });
    standIn.SetHandler("POST", kRefusalsPath, [&counts](const StandInRequest&) {
        const auto start = Steady::now();
        StandInAnswer a = StandInAnswer::Json(
            R"({"data":{"items":[],"cursor":{"next":false}},"error":false,"errorText":""})");
        counts.refusalReads.fetch_add(1);
        counts.updatesNs.fetch_add(NsSince(start));
        return a;
    });

    const auto number = [](const std::optional<std::string>& text) -> std::int64_t {
        return text ? std::strtoll(text->c_str(), nullptr, 10) : 0;
    };
    // A page of the list under that key by its cursor, the page's number.
    const auto paged = [&answers, &counts](
                           const std::unordered_map<std::int64_t, std::vector<std::string>>& lists,
                           std::int64_t key, std::int64_t next) {
        const auto start = Steady::now();
        const auto list = lists.find(key);
        const bool known =
            list != lists.end() && next >= 0 && static_cast<std::size_t>(next) < list->second.size();
        StandInAnswer a =
            StandInAnswer::Json(known ? list->second[static_cast<std::size_t>(next)] : answers.noOrders);
        counts.ordersRequests.fetch_add(1);
        counts.ordersNs.fetch_add(NsSince(start));
        return a;
    };
    standIn.SetHandler("GET", kFeedPath, [&answers, number, paged](const StandInRequest& r) {
        return paged(answers.feedPages, number(r.Param("dateTo")), number(r.Param("next")));
    });
    standIn.SetHandler("GET", kArchivePath, [&answers, number, paged](const StandInRequest& r) {
        return paged(answers.archivePages, number(r.Param("year")) * 100 + number(r.Param("month")),
                     number(r.Param("next")));
    });
    for (const auto& [path, slices, key] : {std::tuple{kStatusPath, &answers.statuses, "orders"},
                                            std::tuple{kStickersPath, &answers.stickers, "stickers"},
                                            std::tuple{kMetaPath, &answers.metas, "orders"}}) {
        standIn.SetHandler("POST", path, [&counts, slices = slices, key = key](const StandInRequest& r) {
            const auto start = Steady::now();
            const std::size_t at = r.body.find('[');
            const long long first =
                at == std::string::npos ? -1 : std::strtoll(r.body.c_str() + at + 1, nullptr, 10);
            const long long slice = (first - kFeedOrderId) / kOrdersPerSlice;
            StandInAnswer a =
                StandInAnswer::Json(first >= kFeedOrderId && static_cast<std::size_t>(slice) < slices->size()
                                        ? (*slices)[static_cast<std::size_t>(slice)]
                                        : std::string(R"({")") + key + R"(":[]})");
            counts.ordersRequests.fetch_add(1);
            counts.ordersNs.fetch_add(NsSince(start));
            return a;
        });
    }
}

// The pages are found by the cursor's card id, as the marketplace does; an unknown cursor gets an empty
// page. Only the copy of a prepared body is left to time.
void Script(StandIn& standIn, const Answers& answers, StandInCounts& counts) {
    standIn.SetHandler("POST", kCardsPath, [&answers, &counts](const StandInRequest& r) {
        const auto start = Steady::now();
        std::size_t page = 0;
        if (const std::size_t at = r.body.find("\"nmID\":"); at != std::string::npos) {
            const std::int64_t nm = std::strtoll(r.body.c_str() + at + 7, nullptr, 10);
            const auto it = answers.pageAfter.find(nm);
            page = it == answers.pageAfter.end() ? kPages : it->second;
        }
        const std::vector<std::string>& pages =
            counts.updates.load() > 0 ? answers.pagesAdded : answers.pages;
        StandInAnswer a = StandInAnswer::Json(page < kPages ? pages[page] : answers.emptyPage);
        counts.cardPages.fetch_add(1);
        counts.cardsNs.fetch_add(NsSince(start));
        return a;
    });
    standIn.SetHandler("POST", kExcisePath, [&answers, &counts](const StandInRequest&) {
        const auto start = Steady::now();
        StandInAnswer a = StandInAnswer::Json(answers.excise);
        counts.exciseNs.fetch_add(NsSince(start));
        return a;
    });
    ScriptAddAndCollect(standIn, answers, counts);
}

// Every run starts as the first Find of the day: no saved result, no cached report, fresh gates.
void FreshStart() {
    const Bench& b = TheBench();
    std::error_code ec;
    std::filesystem::remove(hm::ExciseStore::PathFor(b.cabinet), ec);
    std::filesystem::remove(hm::HmFindCache::PathFor(b.cabinet), ec);
    // The clock installed again begins a new time line: no gate waits for a call of the run before.
    hm::Clock::Install(b.clock);
}

// The stand-in in a process of its own, forked before the toolkit or any thread starts: the answers it
// builds and the buffers it serves them from are not counted as the program's memory. It hands its
// addresses back through a pipe and ends with the bench (or when the bench dies).
bool StartStandIn(const Plan& plan) {
    Bench& b = TheBench();
    void* shared =
        mmap(nullptr, sizeof(StandInCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return false;
    b.counts = new (shared) StandInCounts;
    int ready[2];
    if (pipe(ready) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(ready[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const Answers answers = MakeAnswers(plan);
        b.counts->cardBytes = answers.cardBytes;
        b.counts->exciseBytes = answers.excise.size();
        StandIn standIn;
        Script(standIn, answers, *b.counts);
        // In the order of hm::Endpoints::Id.
        const std::string urls = standIn.ApiUrl(Api::Content) + "\n" + standIn.ApiUrl(Api::Orders) + "\n" +
                                 standIn.ApiUrl(Api::Analytics) + "\n" + standIn.ApiUrl(Api::Common) + "\n" +
                                 standIn.LogUrl() + "\n" + standIn.ManifestUrl() + "\n";
        if (write(ready[1], urls.data(), urls.size()) != static_cast<ssize_t>(urls.size())) _exit(1);
        close(ready[1]);
        for (;;)
            pause();
    }
    close(ready[1]);
    std::string urls;
    char buf[512];
    for (ssize_t n; (n = read(ready[0], buf, sizeof buf)) > 0;)
        urls.append(buf, static_cast<std::size_t>(n));
    close(ready[0]);
    b.standIn = child;
    using hm::Endpoints::Id;
    std::size_t at = 0;
    for (const Id id : {Id::ContentApi, Id::OrdersApi, Id::AnalyticsApi, Id::CommonApi, Id::LogEndpoint,
                        Id::UpdateManifest}) {
        const std::size_t end = urls.find('\n', at);
        if (end == std::string::npos) return false;
        hm::Endpoints::Set(id, urls.substr(at, end - at));
        at = end + 1;
    }
    for (int p = 0; p < kPages; ++p)
        b.lastNm.push_back(plan.cards[static_cast<std::size_t>(p * kPerPage + kPerPage - 1)].nmId);
    return true;
}

void StopStandIn() {
    const Bench& b = TheBench();
    if (b.standIn <= 0) return;
    kill(b.standIn, SIGTERM);
    int status = 0;
    waitpid(b.standIn, &status, 0);
}

void ResetCounts() {
    StandInCounts& c = *TheBench().counts;
    c.cardsNs = 0;
    c.exciseNs = 0;
    c.cardPages = 0;
    c.updatesNs = 0;
    c.updates = 0;
    c.updatedCards = 0;
    c.refusalReads = 0;
    c.ordersNs = 0;
    c.ordersRequests = 0;
}

double RssNowMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The heap in use, all arenas.
double HeapMb() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double Ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

// The 200 pages by plain HTTP through a client of the program's kind, nothing parsed: what the exchange
// itself costs on loopback, both ends together. The stand-in's handler time is taken off. The pages are
// kept for the parse alone.
double CardsOverHttp(const std::string& token, std::vector<std::string>& pages) {
    Bench& b = TheBench();
    hm::HttpClient http(std::chrono::seconds(60));
    const std::string url = hm::Endpoints::ContentApi() + kCardsPath;
    const std::int64_t handlerBefore = b.counts->cardsNs.load();
    const auto start = Steady::now();
    for (int p = 0; p < kPages; ++p) {
        std::string body = R"({"settings":{"cursor":{"limit":100)";
        if (p > 0)
            body += R"(,"updatedAt":"x","nmID":)" + std::to_string(b.lastNm[static_cast<std::size_t>(p - 1)]);
        body += R"(},"filter":{"withPhoto":-1}}})";
        const hm::HttpResponse response =
            http.Send(hm::HttpRequest("POST", url,
                                      {{"Authorization", "Bearer " + token},
                                       {"Accept", "application/json"},
                                       {"Content-Type", "application/json; charset=utf-8"}},
                                      std::move(body)));
        pages.push_back(response.body);
    }
    return Ms(Steady::now() - start) - Ms(b.counts->cardsNs.load() - handlerBefore);
}

// ---- the window's timeline

// Watches every event of the UI thread (an application-wide filter sees each one as it starts) and the
// 10 ms ticks. A step's end is read from the state at the start of the next event, so nothing here
// waits for a step to tell it.
class Timeline : public QObject {
public:
    explicit Timeline(hm::MainWindow& window)
        : window_(window),
          find_(window.findChild<hm::ui::FindCommand*>()),
          savesBefore_(bench::SessionOf(window).FindCacheSaves()) {
        if (!find_) std::abort();
        connect(bench::SessionOf(window).GridRows(), &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this] {
                    aboutToInsert = Steady::now();
                    if (static_cast<int>(starts.size()) == kFindSteps) resultsBack.push_back(lastCallOut_);
                });
        connect(bench::SessionOf(window).GridRows(), &QAbstractItemModel::rowsInserted, this, [this] {
            inserted = Steady::now();
            phase_ = kFindSteps + 1;
        });
        // The heap is read on a thread of its own: reading it takes every arena's lock, which on the UI
        // thread would wait for a background step's frees and show as a long UI step of the program's.
        sampler_ = std::thread([this] {
            while (!stop_.load()) {
                const double mb = HeapMb();
                if (mb > heapPeak_.load()) {
                    heapPeak_ = mb;
                    heapPeakPhase_ = phase_.load();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }

    ~Timeline() override { StopSampling(); }

    void StopSampling() {
        stop_ = true;
        if (sampler_.joinable()) sampler_.join();
        heapPeak = heapPeak_.load();
        heapPeakPhase = heapPeakPhase_.load();
    }

    std::vector<Steady::time_point> starts;       // each background step's new watcher
    std::vector<Steady::time_point> resultsBack;  // the call-out that brought each step's result back
    Steady::time_point aboutToInsert{}, inserted{}, idle{}, done{};
    bool failed = false;  // the status reports an error
    double saveMs = -1;   // the window's posted save, until its counter had moved
    double heapPeak = 0;  // the most heap in use seen by the sampler (every 5 ms)
    // When it was seen: 1 to 5 while that background step ran or its result came back, 6 once the rows
    // were in.
    int heapPeakPhase = 0;

    // The gaps between two ticks: the longest, and the longest of those in which the cards were taken
    // (a new snapshot), the rows went in, or the result's save was taken; "other" is any other.
    double longest = 0, longestIndex = 0, longestShow = 0, longestSave = 0, longestOther = 0;
    const char* longestPhase = "";
    bool saveWithShow = false;  // the save was taken in the same gap as the rows went in

    // With HM_FIND_TRACE set: every stretch of more than 12 ms from one event's start to the next one's,
    // with the event that opened it (a long one is a step that kept the loop from answering).
    bool trace = false;
    std::vector<std::string> traced;

    bool Done() const { return done != Steady::time_point{}; }

    void Begin(Steady::time_point start) {
        lastTick_ = start;
        rowsAtTick_ = bench::SessionOf(window_).GridRows()->size();
        savesAtTick_ = bench::SessionOf(window_).FindCacheSaves();
        cardsAtTick_ = bench::SessionOf(window_).CardSnapshot().data();
    }

    void Tick() {
        const auto now = Steady::now();
        Note(now);
        const double ms = Ms(now - lastTick_);
        const bool rows = bench::SessionOf(window_).GridRows()->size() != rowsAtTick_;
        const bool saved = bench::SessionOf(window_).FindCacheSaves() != savesAtTick_;
        const bool indexed = bench::SessionOf(window_).CardSnapshot().data() != cardsAtTick_;
        if (ms > longest) {
            longest = ms;
            longestPhase = indexed                            ? "cards in"
                           : rows                             ? (saved ? "rows in, save" : "rows in")
                           : saved                            ? "save"
                           : inserted == Steady::time_point{} ? "before the rows"
                                                              : "after the rows";
        }
        if (indexed) longestIndex = std::max(longestIndex, ms);
        if (rows) longestShow = std::max(longestShow, ms);
        if (saved) longestSave = std::max(longestSave, ms);
        if (!rows && !saved && !indexed) longestOther = std::max(longestOther, ms);
        if (rows && saved) saveWithShow = true;
        Begin(now);
    }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        const auto now = Steady::now();
        Note(now);
        if (trace) Trace(now, receiver, event);
        switch (event->type()) {
            case QEvent::ChildAdded:
                // Each background step's watcher is made a child of the Find command.
                if (receiver == find_ && window_.IsBusy()) {
                    if (!starts.empty()) resultsBack.push_back(lastCallOut_);
                    starts.push_back(now);
                    if (phase_ <= kFindSteps) phase_ = static_cast<int>(starts.size());
                }
                break;
            case QEvent::FutureCallOut:
                if (receiver->parent() == find_) lastCallOut_ = now;
                break;
            case QEvent::MetaCall:
                if (receiver == &bench::SessionOf(window_)) lastWindowCall_ = now;
                break;
            default:
                break;
        }
        return false;
    }

private:
    std::thread sampler_;
    std::atomic<bool> stop_{false};
    std::atomic<int> phase_{0};
    std::atomic<double> heapPeak_{0};
    std::atomic<int> heapPeakPhase_{0};

    void Note(Steady::time_point now) {
        if (saveMs < 0 && bench::SessionOf(window_).FindCacheSaves() > savesBefore_)
            saveMs = Ms(now - lastWindowCall_);
        if (inserted != Steady::time_point{} && idle == Steady::time_point{} && !window_.IsBusy()) idle = now;
        if (Done() || window_.IsBusy()) return;
        const QString status = bench::Part<QLabel>(window_, "StatusText").text();
        if (saveMs >= 0 && status.startsWith("Найдено")) done = now;
        if (status.startsWith("Ошибка")) failed = true;
    }

    void Trace(Steady::time_point now, QObject* receiver, QEvent* event) {
        if (traceFrom_ != Steady::time_point{} && now - traceAt_ > std::chrono::milliseconds(12)) {
            char line[200];
            std::snprintf(line, sizeof line, "  at %7.1f ms: %6.1f ms after event %d to %s",
                          Ms(traceAt_ - traceFrom_), Ms(now - traceAt_), traceType_, traceClass_.c_str());
            traced.emplace_back(line);
        }
        if (traceFrom_ == Steady::time_point{}) traceFrom_ = now;
        traceAt_ = now;
        traceType_ = static_cast<int>(event->type());
        traceClass_ = receiver->metaObject()->className();
    }

    hm::MainWindow& window_;
    const QObject* const find_;
    const int savesBefore_;
    Steady::time_point lastCallOut_{}, lastWindowCall_{}, lastTick_{};
    int rowsAtTick_ = 0, savesAtTick_ = 0;
    const hm::Json* cardsAtTick_ = nullptr;  // a new snapshot of the cards is a new array
    Steady::time_point traceFrom_{}, traceAt_{};
    int traceType_ = 0;
    std::string traceClass_;
};

struct RunResult {
    bool ok = false;
    double wallMs = 0, ownMs = 0, standInMs = 0, clickMs = 0;
    // Background steps, from the step's start to its result's call-out; the stand-in's time taken off.
    double cardsMs = -1, exciseMs = -1, feedMs = -1, archiveMs = -1, mergeRowsMs = -1;
    // UI steps: the index (and the next step's start), the merged rows' arrival until they go into the
    // grid, the rows going in, the marking and the rest of the command, the save.
    double indexMs = -1, takeRowsMs = -1, appendMs = -1, markRestMs = -1, saveMs = -1;
    double longestGapMs = 0, gapShowMs = 0, gapSaveMs = 0, gapIndexMs = 0, gapOtherMs = 0;
    bool saveWithShow = false;
    int rows = 0, pages = 0, steps = 0, saves = 0;
    double writtenMs = -1;  // from the click until the result's file is written (not part of the run)
    double heapBeforeMb = 0, heapPeakMb = 0, heapAfterMb = 0;
    int heapPeakPhase = 0;
    // Resident memory before the click and after the Find, once the window's background work has ended.
    double rssBeforeMb = 0, rssAfterMb = 0;
    // The longest UI step: the click's own handler or the longest gap between two ticks.
    double longestStepMs = 0;
    std::string longestStepPhase;
};

// The window's background steps and the releases it hands to the pool have ended.
void SettleBackground() {
    Settle();
    hm::ui::BackgroundPool().waitForDone(60'000);
    Settle();
}

RunResult RunFind(hm::MainWindow& window) {
    Bench& b = TheBench();
    RunResult r;
    const int savesBefore = bench::SessionOf(window).FindCacheSaves();
    Timeline t(window);
    qApp->installEventFilter(&t);
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    t.trace = !qEnvironmentVariableIsEmpty("HM_FIND_TRACE");
    const auto deadline = Steady::now() + kPatience;
    // The result is written off the UI thread; the run also notes when its file is there.
    const std::filesystem::path cache = hm::HmFindCache::PathFor(b.cabinet);
    Steady::time_point written{};
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        t.Tick();
        if (written == Steady::time_point{} && std::filesystem::exists(cache)) written = Steady::now();
        if ((t.Done() && written != Steady::time_point{}) || t.failed || Steady::now() > deadline)
            loop.quit();
    });

    r.heapBeforeMb = HeapMb();
    r.rssBeforeMb = RssNowMb();
    const auto start = Steady::now();
    t.Begin(start);
    bench::Part<QPushButton>(window, "BtnFind").click();
    r.clickMs = Ms(Steady::now() - start);
    tick.start();
    loop.exec();
    tick.stop();
    qApp->removeEventFilter(&t);
    t.StopSampling();
    if (!t.Done()) return r;
    Settle();
    r.saves = bench::SessionOf(window).FindCacheSaves() - savesBefore;
    if (written != Steady::time_point{}) r.writtenMs = Ms(written - start);
    if (t.trace) std::fprintf(stderr, "Find, %.1f ms from the click:\n", r.writtenMs);
    for (const std::string& line : t.traced)
        std::fprintf(stderr, "%s\n", line.c_str());

    r.ok = true;
    r.standInMs = Ms(b.counts->cardsNs.load() + b.counts->exciseNs.load());
    r.wallMs = Ms(t.done - start);
    r.ownMs = r.wallMs - r.standInMs;
    r.steps = static_cast<int>(t.starts.size());
    if (static_cast<int>(t.starts.size()) == kFindSteps &&
        static_cast<int>(t.resultsBack.size()) == kFindSteps) {
        const auto& s = t.starts;
        const auto& back = t.resultsBack;
        r.cardsMs = Ms(back[0] - s[0]) - Ms(b.counts->cardsNs.load());
        r.indexMs = Ms(s[1] - back[0]);
        r.exciseMs = Ms(back[1] - s[1]) - Ms(b.counts->exciseNs.load());
        r.feedMs = Ms(back[2] - s[2]);
        r.archiveMs = Ms(back[3] - s[3]);
        r.mergeRowsMs = Ms(back[4] - s[4]);
        r.takeRowsMs = Ms(t.aboutToInsert - back[4]);
        r.appendMs = Ms(t.inserted - t.aboutToInsert);
        r.markRestMs = Ms(t.idle - t.inserted);
    }
    r.saveMs = t.saveMs;
    r.heapPeakMb = t.heapPeak;
    r.heapPeakPhase = t.heapPeakPhase;
    r.heapAfterMb = HeapMb();
    r.longestGapMs = t.longest;
    r.gapShowMs = t.longestShow;
    r.gapSaveMs = t.longestSave;
    r.gapIndexMs = t.longestIndex;
    r.gapOtherMs = t.longestOther;
    r.saveWithShow = t.saveWithShow;
    r.rows = bench::SessionOf(window).GridRows()->size();
    r.pages = b.counts->cardPages.load();
    r.longestStepMs = std::max(r.clickMs, r.longestGapMs);
    r.longestStepPhase = r.clickMs >= r.longestGapMs ? "the click" : t.longestPhase;
    SettleBackground();
    r.rssAfterMb = RssNowMb();
    return r;
}

std::string FailureText(const hm::MainWindow& window) {
    return "Find did not end with a result in time; the status says: " +
           bench::Part<QLabel>(window, "StatusText").text().toStdString();
}

// A Find in the window before what a benchmark measures; false, and the benchmark skipped, when it fails.
bool FoundFirst(benchmark::State& state, hm::MainWindow& window) {
    ResetCounts();
    if (RunFind(window).ok) return true;
    state.SkipWithError(FailureText(window).c_str());
    return false;
}

// A new window, shown, once it has read its cabinet; none (and the benchmark skipped) if it never does.
std::unique_ptr<hm::MainWindow> OpenWindow(benchmark::State& state) {
    auto window = std::make_unique<hm::MainWindow>();
    window->show();
    if (!RunUntil([&] { return bench::SessionOf(*window).CurrentCabinet().has_value(); })) {
        state.SkipWithError("the window never read its cabinet");
        return nullptr;
    }
    Settle();
    return window;
}

// Find in a freshly opened window with nothing saved or cached, or a later Find in the same window once
// the ones before it have shown their rows: its rows and cards are replaced, and the report comes from
// the cache the first one wrote. The last of `finds` is timed from the click until the status reports the
// result, with the result saved, less the stand-in's handler time; every one prints its memory and its
// longest UI step.
void FindBench(benchmark::State& state, int finds) {
    std::vector<RunResult> runs;
    std::vector<double> rssAfter;  // after each Find of the last window
    double rssBefore = 0;
    for (auto _ : state) {
        FreshStart();
        auto window = OpenWindow(state);
        if (!window) break;
        rssAfter.clear();
        RunResult r;
        for (int n = 1; n <= finds; ++n) {
            if (n > 1) {
                std::error_code ec;
                std::filesystem::remove(hm::HmFindCache::PathFor(TheBench().cabinet), ec);
                hm::Clock::Install(TheBench().clock);
            }
            ResetCounts();
            r = RunFind(*window);
            if (!r.ok) break;
            if (n == finds) rssBefore = r.rssBeforeMb;
            rssAfter.push_back(r.rssAfterMb);
            std::fprintf(
                stderr,
                "Find %d of %d in one window: RSS %.0f MB before, %.0f MB after; longest UI step %.0f ms "
                "(%s)\n",
                n, finds, r.rssBeforeMb, r.rssAfterMb, r.longestStepMs, r.longestStepPhase.c_str());
        }
        if (!r.ok) {
            state.SkipWithError(FailureText(*window).c_str());
            break;
        }
        state.SetIterationTime(r.ownMs / 1000.0);
        runs.push_back(r);
        window.reset();
        SettleBackground();
    }
    if (runs.empty()) return;
    const auto mean = [&](double RunResult::*field) {
        double sum = 0;
        for (const RunResult& r : runs)
            sum += r.*field;
        return sum / static_cast<double>(runs.size());
    };
    auto& c = state.counters;
    c["own_ms"] = mean(&RunResult::ownMs);
    c["wall_ms"] = mean(&RunResult::wallMs);
    c["standin_ms"] = mean(&RunResult::standInMs);
    c["click_ms"] = mean(&RunResult::clickMs);
    c["bg_cards_ms"] = mean(&RunResult::cardsMs);
    c["ui_index_ms"] = mean(&RunResult::indexMs);
    c["bg_excise_ms"] = mean(&RunResult::exciseMs);
    c["bg_feed_ms"] = mean(&RunResult::feedMs);
    c["bg_archive_ms"] = mean(&RunResult::archiveMs);
    c["bg_merge_rows_ms"] = mean(&RunResult::mergeRowsMs);
    c["ui_take_rows_ms"] = mean(&RunResult::takeRowsMs);
    c["ui_append_ms"] = mean(&RunResult::appendMs);
    c["ui_mark_rest_ms"] = mean(&RunResult::markRestMs);
    c["ui_save_ms"] = mean(&RunResult::saveMs);
    c["gap_max_ms"] = mean(&RunResult::longestGapMs);
    c["gap_show_ms"] = mean(&RunResult::gapShowMs);
    c["gap_save_ms"] = mean(&RunResult::gapSaveMs);
    c["gap_index_ms"] = mean(&RunResult::gapIndexMs);
    c["gap_other_ms"] = mean(&RunResult::gapOtherMs);
    c["ui_step_max_ms"] = mean(&RunResult::longestStepMs);
    c["save_in_show_gap"] = runs.back().saveWithShow ? 1 : 0;
    c["saves"] = runs.back().saves;
    c["file_written_ms"] = mean(&RunResult::writtenMs);
    c["rows"] = runs.back().rows;
    c["card_pages"] = runs.back().pages;
    c["bg_steps"] = runs.back().steps;
    c["heap_before_MB"] = mean(&RunResult::heapBeforeMb);
    c["heap_peak_MB"] = mean(&RunResult::heapPeakMb);
    c["heap_after_MB"] = mean(&RunResult::heapAfterMb);
    c["heap_peak_phase"] = runs.back().heapPeakPhase;
    c["rss_before_MB"] = rssBefore;
    c["rss_after_MB"] = rssAfter.back();
    if (finds >= 5) {
        for (std::size_t n = 0; n < rssAfter.size(); ++n)
            c["rss_after_" + std::to_string(n + 1) + "_MB"] = rssAfter[n];
        // The fifth against the second: the first Find still grows the heap to its working size.
        c["rss_5_vs_2_pct"] = 100.0 * (rssAfter[4] / rssAfter[1] - 1.0);
    }
    c["peak_rss_MB"] = PeakRssMb();
}
// The process's first Find: the heap is still growing, as on the program's first Find after its start.
void BM_FindFirst(benchmark::State& state) {
    FindBench(state, 1);
}
BENCHMARK(BM_FindFirst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Find(benchmark::State& state) {
    FindBench(state, 1);
}
BENCHMARK(BM_Find)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_FindAgain(benchmark::State& state) {
    FindBench(state, 2);
}
BENCHMARK(BM_FindAgain)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_FindAgainFiveTimes(benchmark::State& state) {
    FindBench(state, 5);
}
BENCHMARK(BM_FindAgainFiveTimes)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

// ---- the cabinet switch

// A second seller beside the bench's: its three-part token names a seller id, so choosing it, and then
// the bench's cabinet again, binds telemetry anew each time and reloads the queue.
hm::HmCabinet OtherCabinet() {
    using hm::TokenForm::Base64UrlEncode;
    hm::HmCabinet c;
    c.Name = "Второй продавец";
    c.Token = Base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})") + "." +
              Base64UrlEncode(R"({"sid":"bench-seller-2"})") + "." +
              Base64UrlEncode("bench-signature-of-the-second-seller");
    c.Inn = "7700000001";
    c.Id = hm::HmStore::IdFor(c.Token);
    return c;
}

// The queue file with as many entries as the queue holds at most, of the kinds a working day leaves.
void WriteQueue(int entries) {
    std::string content;
    for (int i = 0; i < entries; ++i) {
        hm::HmTelemetryEntry e;
        e.ts = 1'765'000'000.0 + i * 0.25;
        e.level = i % 4 == 0 ? "error" : "summary";
        e.ver = "1.0.15";
        e.os = "Linux 6.1.0-18-amd64 x86_64";
        e.stage = "Найти";
        e.kind = i % 4 == 0 ? "exception" : "find";
        e.text =
            i % 4 == 0
                ? "ошибка поиска: Таймаут запроса к WB (карточки, страница " + std::to_string(i) + ")"
                : "Найти: строк 20400, подтверждено " + std::to_string(15000 + i) +
                      ", с выбором GTIN 1210, GTIN на несколько ШК 640, без GTIN 2310, GTIN уже стоит 790";
        content += hm::HmTelemetryJson::WriteHmTelemetryEntry(e);
        content += '\n';
    }
    const std::filesystem::path path = hm::HmTelemetry::PendingPath();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Runs the event loop for the span with a 10 ms timer: the longest gap between two ticks.
double LongestGap(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    auto last = Steady::now();
    const auto end = last + span;
    double longest = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const auto now = Steady::now();
        longest = std::max(longest, Ms(now - last));
        last = now;
        if (now > end) loop.quit();
    });
    tick.start();
    loop.exec();
    return longest;
}

// Choosing the other cabinet and back, twice: each switch forgets 20,000 rows and the cards, binds
// telemetry to another seller (3,000 queued entries reloaded), restores 20,000 saved rows and saves them
// again. Timed: the selection's own handler, and the longest gap of the event loop in the second after.
void BM_CabinetSwitch(benchmark::State& state) {
    Bench& b = TheBench();
    const hm::HmCabinet other = OtherCabinet();
    constexpr int kQueued = 3000;
    double handlerSum = 0, gapSum = 0, stepMax = 0;
    int switches = 0, rows = 0;
    std::size_t queued = 0;
    for (auto _ : state) {
        FreshStart();
        hm::HmStore::Save({b.cabinet, other});
        WriteQueue(kQueued);
        auto window = OpenWindow(state);
        if (!window || !FoundFirst(state, *window)) break;
        hm::ui::SavePool().waitForDone();
        std::error_code ec;
        std::filesystem::create_directories(hm::HmFindCache::PathFor(other).parent_path(), ec);
        std::filesystem::copy_file(hm::HmFindCache::PathFor(b.cabinet), hm::HmFindCache::PathFor(other),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        for (const int to : {1, 0, 1, 0}) {
            const auto start = Steady::now();
            bench::Part<QComboBox>(*window, "CabBox").setCurrentIndex(to);
            const double handler = Ms(Steady::now() - start);
            const double gap = LongestGap(std::chrono::seconds(1));
            rows = bench::SessionOf(*window).GridRows()->size();
            queued = hm::HmTelemetry::Queue().size();
            std::fprintf(
                stderr,
                "BM_CabinetSwitch, to cabinet %d: handler %.0f ms, then longest UI step %.0f ms; %d rows "
                "shown, %zu entries queued\n",
                to, handler, gap, rows, queued);
            handlerSum += handler;
            gapSum += gap;
            stepMax = std::max({stepMax, handler, gap});
            ++switches;
        }
        window.reset();
        SettleBackground();
    }
    if (switches == 0) return;
    state.SetIterationTime(handlerSum / 1000.0);
    state.counters["switch_handler_ms"] = handlerSum / switches;
    state.counters["switch_gap_ms"] = gapSum / switches;
    state.counters["ui_step_max_ms"] = stepMax;
    state.counters["rows"] = rows;
    state.counters["queued"] = static_cast<double>(queued);
    state.counters["peak_rss_MB"] = PeakRssMb();
}
BENCHMARK(BM_CabinetSwitch)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// ---- "Добавить" and "Собрать ленту и архив"

// The UI thread while one command runs: every event's start (an application-wide filter sees each one),
// each stretch from one start to the next named by the event that opened it, and the gaps between the
// ticks of a 10 ms timer. A gap's phase is the name of the longest stretch in it, the step that kept the
// loop from answering. A stretch also holds the idle wait after its event, which is never long in a
// long gap; events sent from within another one's handler (see WindowEventName) open none.
class UiSteps : public QObject {
public:
    // The name of the stretch an event opens; none for an event that opens none.
    using Namer = std::function<std::optional<std::string>(QObject* receiver, QEvent* event)>;

    UiSteps(Namer namer, const QTimer& tick) : namer_(std::move(namer)), tick_(tick) {}

    double longest = 0;  // the longest gap between two ticks
    std::string longestPhase;
    std::map<std::string, double> longestOf;  // each name's longest stretch, its idle wait included
    // With HM_FIND_TRACE set: every stretch of more than 12 ms, with its start.
    bool trace = false;
    std::vector<std::string> traced;

    // The first stretch (the click's) starts; the ticks start after it.
    void Open(Steady::time_point at, std::string name) {
        from_ = at;
        Close(at, std::move(name));
    }
    void StartTicks(Steady::time_point at) {
        Close(at, "idle");
        lastTick_ = at;
        gapStretch_ = 0;
    }

    void Tick() {
        const auto now = Steady::now();
        if (Ms(now - lastTick_) > longest) {
            longest = Ms(now - lastTick_);
            longestPhase = gapPhase_;
        }
        lastTick_ = now;
        gapStretch_ = 0;
        gapPhase_ = "idle";
    }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        const auto now = Steady::now();
        std::optional<std::string> name = receiver == &tick_ && event->type() == QEvent::Timer
                                              ? std::optional<std::string>("idle")
                                              : namer_(receiver, event);
        if (name) Close(now, std::move(*name));
        return false;
    }

private:
    void Close(Steady::time_point at, std::string next) {
        if (opened_ != Steady::time_point{}) {
            const double ms = Ms(at - opened_);
            if (ms > gapStretch_) {
                gapStretch_ = ms;
                gapPhase_ = openedBy_;
            }
            double& longestOfName = longestOf[openedBy_];
            longestOfName = std::max(longestOfName, ms);
            if (trace && ms > 12) {
                char line[200];
                std::snprintf(line, sizeof line, "  at %8.1f ms: %6.1f ms, %s", Ms(opened_ - from_), ms,
                              openedBy_.c_str());
                traced.emplace_back(line);
            }
        }
        opened_ = at;
        openedBy_ = std::move(next);
    }

    Namer namer_;
    const QTimer& tick_;
    Steady::time_point from_{}, lastTick_{}, opened_{};
    std::string openedBy_, gapPhase_ = "idle";
    double gapStretch_ = 0;
};

// The names every command's stretches share: the window's posted calls (a status to show, the memory's
// release after a command), the session's (the result's save), painting and layout.
std::optional<std::string> WindowEventName(const hm::MainWindow& window, QObject* receiver, QEvent* event) {
    switch (event->type()) {
        // Sent from within another event's handler (a new watcher, a button switched by the busy gate,
        // a widget shown or moved by a layout): they belong to that event's stretch.
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
        case QEvent::ChildRemoved:
        case QEvent::EnabledChange:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::DynamicPropertyChange:
            return std::nullopt;
        case QEvent::MetaCall:
            if (receiver == &window) return "a call posted to the window (a status)";
            if (receiver == &bench::SessionOf(window)) return "the result's save";
            break;
        case QEvent::UpdateRequest:
        case QEvent::Paint:
            return "a paint";
        case QEvent::LayoutRequest:
            return "a layout";
        default:
            break;
    }
    return "event " + std::to_string(static_cast<int>(event->type())) + " to " +
           receiver->metaObject()->className();
}

// Runs the event loop with the steps watched and a 10 ms tick until `ended` says the command is over
// (true: as it should, false: otherwise) or the patience is spent, and then for a while longer: what the
// command's end posted (the release of what it built) counts as its steps too. The steps start after
// `click`, which is timed alone. True when it ended as it should.
bool RunCommand(UiSteps& steps, QTimer& tick, const std::function<void()>& click, double& clickMs,
                const std::function<std::optional<bool>()>& ended) {
    constexpr auto kAfterTheEnd = std::chrono::milliseconds(300);
    qApp->installEventFilter(&steps);
    QEventLoop loop;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    auto deadline = Steady::now() + kPatience;
    std::optional<bool> outcome;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        steps.Tick();
        if (!outcome && (outcome = ended())) deadline = Steady::now() + kAfterTheEnd;
        if (Steady::now() > deadline) loop.quit();
    });
    steps.trace = !qEnvironmentVariableIsEmpty("HM_FIND_TRACE");
    const auto start = Steady::now();
    steps.Open(start, "the click");
    click();
    const auto clicked = Steady::now();
    clickMs = Ms(clicked - start);
    steps.StartTicks(clicked);
    tick.start();
    loop.exec();
    tick.stop();
    qApp->removeEventFilter(&steps);
    return outcome.value_or(false);
}

// The number after the first `mark` in the text; -1 without one.
long long NumberAfter(const QString& text, const char* mark) {
    const std::string t = text.toStdString();
    const std::size_t at = t.find(mark);
    return at == std::string::npos ? -1 : std::atoll(t.c_str() + at + std::strlen(mark));
}

void PrintStretches(const char* command, const UiSteps& steps) {
    if (!steps.trace) return;
    std::fprintf(stderr, "%s, every stretch of more than 12 ms from the click:\n", command);
    for (const std::string& line : steps.traced)
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fprintf(stderr, "%s, the longest stretch of each kind:\n", command);
    for (const auto& [name, ms] : steps.longestOf)
        std::fprintf(stderr, "  %7.1f ms  %s\n", ms, name.c_str());
}

// What a command's run gives whatever the command: how it ended, its times, its longest UI step.
struct CommandRun {
    bool ok = false;
    QString status;  // as the command ended
    double wallMs = 0, ownMs = 0, standInMs = 0, clickMs = 0, longestStepMs = 0;
    std::string longestStepPhase;

    // From the click's start until the command's end; the click's own step counts as one.
    void Timed(Steady::duration wall, double standIn, const UiSteps& steps) {
        wallMs = Ms(wall);
        standInMs = standIn;
        ownMs = wallMs - standInMs;
        longestStepMs = std::max(clickMs, steps.longest);
        longestStepPhase = clickMs >= steps.longest ? "the click" : steps.longestPhase;
    }

    // The benchmark skipped when the run did not end as it should; else its line (what the command sent
    // or wrote after the common figures), its time and the common counters.
    bool Report(benchmark::State& state, const char* command, const char* failure,
                const std::string& what) const {
        if (!ok) {
            state.SkipWithError(
                (std::string(failure) + "; the status says: " + status.toStdString()).c_str());
            return false;
        }
        std::fprintf(stderr, "%s: longest UI step %.0f ms (%s); click %.0f ms, own %.0f ms; %s\n", command,
                     longestStepMs, longestStepPhase.c_str(), clickMs, ownMs, what.c_str());
        state.SetIterationTime(ownMs / 1000.0);
        auto& c = state.counters;
        c["own_ms"] = ownMs;
        c["wall_ms"] = wallMs;
        c["standin_ms"] = standInMs;
        c["click_ms"] = clickMs;
        c["ui_step_max_ms"] = longestStepMs;
        c["peak_rss_MB"] = PeakRssMb();
        return true;
    }
};

struct AddResult : CommandRun {
    double tickAllMs = 0, tickAllGapMs = 0;  // "Отметить все" before it: its click, the longest gap after
    int rows = 0, cards = 0, batches = 0, gtins = 0, pages = 0, steps = 0, rowsChanged = 0, saves = 0;
};

// After a Find: "Отметить все", then "Добавить" until the status says every GTIN is in its card. The
// stand-in takes every update and then lists the cards with their GTINs, so the command's road is the
// long one without refusals: the batches of 50, the minute's wait (virtual), the re-read of every card
// and the check.
AddResult RunAdd(hm::MainWindow& window) {
    Bench& b = TheBench();
    AddResult r;
    hm::ui::CabinetSession& session = bench::SessionOf(window);
    auto start = Steady::now();
    bench::Part<QPushButton>(window, "BtnAll").click();
    r.tickAllMs = Ms(Steady::now() - start);
    r.tickAllGapMs = LongestGap(std::chrono::milliseconds(500));
    hm::ui::SavePool().waitForDone();
    r.rows = static_cast<int>(hm::AddPlan::Pick(session.GridRows()->Rows()).size());
    ResetCounts();

    // A background step's result is told by what the stand-in answered while it ran.
    const QObject* const add = window.findChild<hm::ui::AddCommand*>();
    if (!add) std::abort();
    // A background step is told by what the stand-in answered since its watcher was made.
    struct Seen {
        int pages = 0, updates = 0, refusals = 0;
    };
    const auto seen = [&b] { return Seen{b.counts->cardPages, b.counts->updates, b.counts->refusalReads}; };
    std::map<const QObject*, Seen> made;
    QTimer tick;
    UiSteps steps(
        [&](QObject* receiver, QEvent* event) -> std::optional<std::string> {
            if (event->type() == QEvent::ChildAdded && receiver == add) {
                ++r.steps;
                made[static_cast<QChildEvent*>(event)->child()] = seen();
            }
            if (event->type() == QEvent::MetaCall && receiver == add) return "a turn of the plan's making";
            if (event->type() == QEvent::MetaCall && receiver == qApp)
                return "a slice of the run's leftovers freed";
            if (event->type() != QEvent::FutureCallOut || receiver->parent() != add)
                return WindowEventName(window, receiver, event);
            const Seen then = made[receiver], now = seen();
            return now.updates > then.updates     ? "a batch's answer back"
                   : now.refusals > then.refusals ? "the refusals back"
                   : now.pages > then.pages ? (then.updates > 0 ? "the check back" : "the cards read back")
                                            : "a step without an exchange back (the plan's log lines)";
        },
        tick);
    QObject::connect(session.GridRows(), &QAbstractItemModel::dataChanged, &tick, [&r] { ++r.rowsChanged; });
    const int savesBefore = session.FindCacheSaves();
    Steady::time_point ended{};
    std::optional<Steady::time_point> idle;
    start = Steady::now();
    r.ok = RunCommand(
        steps, tick, [&] { bench::Part<QPushButton>(window, "BtnAdd").click(); }, r.clickMs,
        [&]() -> std::optional<bool> {
            if (window.IsBusy()) return std::nullopt;
            ended = Steady::now();
            // Every GTIN in place, or all of them but those of the rows whose card is gone (the marks
            // still name it): the rows of deleted cards are ticked too, and the command reports them.
            const QString status = bench::Part<QLabel>(window, "StatusText").text();
            if (status.startsWith("Готово") || status.startsWith("Проставлено")) return true;
            // Any other end shows its status at once, too.
            if (!idle) idle = ended;
            return ended - *idle > std::chrono::seconds(1) ? std::optional<bool>(false) : std::nullopt;
        });
    r.status = bench::Part<QLabel>(window, "StatusText").text();
    PrintStretches("Add", steps);
    if (!r.ok) return r;
    r.Timed(ended - start, Ms(b.counts->updatesNs.load() + b.counts->cardsNs.load()), steps);
    r.cards = b.counts->updatedCards;
    r.batches = b.counts->updates;
    r.pages = b.counts->cardPages;
    r.gtins = static_cast<int>(r.status.startsWith("Готово") ? NumberAfter(r.status, "все GTIN (")
                                                             : NumberAfter(r.status, "Проставлено "));
    SettleBackground();
    r.saves = session.FindCacheSaves() - savesBefore;
    return r;
}

// A fresh window each time: a Find of the 20,000 cards, then "Отметить все" and "Добавить". Timed: the
// command from its click until its status reports every GTIN in place, less the stand-in's handler time.
void BM_Add(benchmark::State& state) {
    for (auto _ : state) {
        FreshStart();
        auto window = OpenWindow(state);
        if (!window || !FoundFirst(state, *window)) break;
        const AddResult r = RunAdd(*window);
        if (!r.Report(state, "Add", "Add did not end with every GTIN in place",
                      std::to_string(r.rows) + " rows, " + std::to_string(r.cards) + " cards in " +
                          std::to_string(r.batches) + " batches, " + std::to_string(r.gtins) +
                          " GTINs in place"))
            break;
        auto& c = state.counters;
        c["tick_all_click_ms"] = r.tickAllMs;
        c["tick_all_gap_ms"] = r.tickAllGapMs;
        c["rows"] = r.rows;
        c["cards_sent"] = r.cards;
        c["batches"] = r.batches;
        c["gtins_in_place"] = r.gtins;
        c["reread_pages"] = r.pages;
        c["bg_steps"] = r.steps;
        c["rows_changed"] = r.rowsChanged;
        c["saves"] = r.saves;
        window.reset();
        SettleBackground();
        // Once the window and what it freed have gone: the next run starts from here.
        c["rss_after_MB"] = RssNowMb();
    }
}
BENCHMARK(BM_Add)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Collect adds its orders to the bench's database: each run starts from the database the Finds read,
// kept beside it for the run and put back after it.
class KeptDatabase {
public:
    KeptDatabase() : path_(hm::HmStore::DbPathFor(TheBench().cabinet)), kept_(path_.string() + ".kept") {
        std::filesystem::copy_file(path_, kept_, std::filesystem::copy_options::overwrite_existing);
    }
    ~KeptDatabase() {
        std::error_code ec;
        for (const char* tail : {"-wal", "-shm"})
            std::filesystem::remove(path_.string() + tail, ec);
        std::filesystem::rename(kept_, path_, ec);
    }
    KeptDatabase(const KeptDatabase&) = delete;
    KeptDatabase& operator=(const KeptDatabase&) = delete;

private:
    const std::filesystem::path path_, kept_;
};

// Every collection starts on the same morning, with a virtual clock of its own; the run's clock is back
// once the window's background work has ended.
class CollectMorning {
public:
    CollectMorning() : clock_(hm::TimePoint(std::chrono::seconds(kCollectMorning))) {
        hm::Clock::Install(&clock_);
    }
    ~CollectMorning() {
        hm::ui::BackgroundPool().waitForDone(60'000);
        hm::Clock::Install(TheBench().clock);
    }
    CollectMorning(const CollectMorning&) = delete;
    CollectMorning& operator=(const CollectMorning&) = delete;

private:
    hm::VirtualClock clock_;
};

struct CollectResult : CommandRun {
    long long feed = 0, archive = 0, total = 0;
    int requests = 0, statuses = 0;
};

// "Собрать ленту и архив" in the window until its status reports the totals.
CollectResult RunCollect(hm::MainWindow& window) {
    Bench& b = TheBench();
    CollectResult r;
    ResetCounts();
    const QObject* const collect = window.findChild<hm::ui::CollectCommand*>();
    if (!collect) std::abort();
    QTimer tick;
    UiSteps steps(
        [&](QObject* receiver, QEvent* event) -> std::optional<std::string> {
            if (event->type() == QEvent::FutureCallOut && receiver->parent() == collect)
                return "the collection's result back";
            if (event->type() == QEvent::MetaCall && receiver == &window) ++r.statuses;
            return WindowEventName(window, receiver, event);
        },
        tick);
    Steady::time_point ended{};
    const auto start = Steady::now();
    r.ok = RunCommand(
        steps, tick, [&] { bench::Part<QPushButton>(window, "BtnCollect").click(); }, r.clickMs,
        [&]() -> std::optional<bool> {
            const QString status = bench::Part<QLabel>(window, "StatusText").text();
            if (window.IsBusy() || !(status.startsWith("Сбор завершён") || status.startsWith("Ошибка")))
                return std::nullopt;
            ended = Steady::now();
            return status.startsWith("Сбор завершён");
        });
    r.status = bench::Part<QLabel>(window, "StatusText").text();
    PrintStretches("Collect", steps);
    if (!r.ok) return r;
    r.Timed(ended - start, Ms(b.counts->ordersNs.load()), steps);
    r.requests = b.counts->ordersRequests;
    r.feed = NumberAfter(r.status, "Лента: +");
    r.archive = NumberAfter(r.status, "архив: +");
    r.total = NumberAfter(r.status, "Всего связок в базе: ");
    r.ok = r.feed == kFeedOrders && r.archive == kArchiveOrders;
    SettleBackground();
    return r;
}

// A fresh window over the bench's database (a million marks in each table) collects the feed's
// 10,000 new orders and the archive's 20,000. Timed: from the click until the status reports the
// totals, less the stand-in's handler time.
void BM_Collect(benchmark::State& state) {
    for (auto _ : state) {
        const KeptDatabase kept;
        const CollectMorning morning;
        FreshStart();
        auto window = OpenWindow(state);
        if (!window) break;
        const CollectResult r = RunCollect(*window);
        if (!r.Report(state, "Collect", "Collect did not write every order",
                      "feed +" + std::to_string(r.feed) + ", archive +" + std::to_string(r.archive) + ", " +
                          std::to_string(r.total) + " in the database, " + std::to_string(r.requests) +
                          " requests"))
            break;
        auto& c = state.counters;
        c["feed_written"] = static_cast<double>(r.feed);
        c["archive_written"] = static_cast<double>(r.archive);
        c["db_total"] = static_cast<double>(r.total);
        c["requests"] = r.requests;
        c["statuses"] = r.statuses;
        window.reset();
        SettleBackground();
    }
}
BENCHMARK(BM_Collect)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the same work step by step

double MsSince(Steady::time_point& start) {
    const auto now = Steady::now();
    const double ms = Ms(now - start);
    start = now;
    return ms;
}

// The core functions of Find in its order, on the same data: the background ones on this thread, the UI
// ones with the rows in a grid model whose notifications reach a tick counter, as in the window (no view
// is attached: the window's figures above carry the view's share).
void BM_FindSteps(benchmark::State& state) {
    Bench& b = TheBench();
    const hm::HmCabinet& cabinet = b.cabinet;
    const std::string db = hm::HmStore::DbPathFor(cabinet).string();
    struct {
        std::unordered_map<std::string, double> steps;
        std::unordered_map<std::string, double> extra;  // not part of the run
    } sums;
    auto& sum = sums.steps;
    hm::FindRows::Counts counts;
    std::size_t excisePairs = 0, feedPairs = 0, archivePairs = 0;
    int iterations = 0;
    for (auto _ : state) {
        FreshStart();
        ResetCounts();
        auto t = Steady::now();
        std::unordered_map<std::string, double> ms;
        auto& extra = sums.extra;

        const double heapBefore = HeapMb();
        std::vector<hm::Json> cards = hm::WbApi::CardsAsync(cabinet.Token).get();
        ms["cards"] = MsSince(t) - Ms(b.counts->cardsNs.load());
        extra["cards_heap_MB"] += HeapMb() - heapBefore;
        t = Steady::now();
        hm::CardIndex::Map index = hm::CardIndex::Build(cards);
        ms["index"] = MsSince(t);

        if (hm::ExciseStore::Load(cabinet).rows) {
            state.SkipWithError("a cached report was left from before");
            break;
        }
        const hm::FindRows::Range range = hm::FindRows::ExciseRange(hm::Clock::LocalDate(hm::Clock::Now()));
        const std::vector<hm::ExciseRow> report =
            hm::WbApi::ExciseReportAsync(cabinet.Token, range.from, range.to).get();
        ms["excise_report"] = MsSince(t) - Ms(b.counts->exciseNs.load());
        hm::ExciseStore::Save(cabinet, range.from, range.to, report);
        ms["excise_store"] = MsSince(t);
        const std::vector<hm::PairStat> excise = hm::GtinFinder::FromExcise(report);
        ms["excise_pairs"] = MsSince(t);

        const std::vector<hm::PairStat> feed = hm::KizDb::ReadTable(db, "feed");
        ms["feed"] = MsSince(t);
        const std::vector<hm::PairStat> archive = hm::KizDb::ReadTable(db, "archive");
        ms["archive"] = MsSince(t);

        const std::vector<hm::FoundRow> found = hm::GtinFinder::Merge(excise, feed, archive);
        ms["merge"] = MsSince(t);
        hm::GtinRowList rows = hm::FindRows::Build(index, found);
        ms["rows_build"] = MsSince(t);

        hm::RowsModel model;
        QLabel counter;
        QObject::connect(&model, &hm::RowsModel::dataChanged, &counter,
                         [&] { counter.setText(QStringLiteral("Отмечено: %1").arg(model.CheckedValid())); });
        t = Steady::now();
        model.Append(std::move(rows));
        ms["rows_append"] = MsSince(t);
        const int shared = hm::Codeweave::MarkShared(model.Rows());
        counts = hm::FindRows::Count(model.Rows(), shared);
        ms["marking"] = MsSince(t);

        const hm::FindCacheFile file = hm::HmFindCache::Snapshot(model.Rows());
        ms["save_snapshot"] = MsSince(t);
        hm::HmFindCache::Write(cabinet, file);
        ms["save_write"] = MsSince(t);

        double total = 0;
        for (const auto& [name, v] : ms)
            total += v;
        state.SetIterationTime(total / 1000.0);
        for (const auto& [name, v] : ms)
            sum[name] += v;

        // Beside the run: the parse alone, for the cards step's share of it; the same pages over HTTP
        // without parsing, the floor of the exchange on loopback; what handing the cards over by copy
        // costs (a copy, and freeing the original, which another thread allocated); and the marking of
        // rows no grid listens to yet.
        std::vector<std::string> pages;
        extra["cards_http_ms"] += CardsOverHttp(cabinet.Token, pages);
        t = Steady::now();
        for (const std::string& page : pages) {
            hm::Json root = hm::ParseJson(page);
            benchmark::DoNotOptimize(root);
        }
        extra["cards_json_ms"] += MsSince(t);
        t = Steady::now();
        {
            std::vector<hm::Json> copy = cards;
            extra["cards_copy_ms"] += MsSince(t);
        }
        extra["cards_copy_free_ms"] += MsSince(t);
        cards = {};
        extra["cards_free_ms"] += MsSince(t);
        hm::GtinRowList bare = hm::FindRows::Build(index, found);
        t = Steady::now();
        benchmark::DoNotOptimize(hm::Codeweave::MarkShared(bare));
        extra["marking_bare_ms"] += MsSince(t);
        excisePairs = excise.size();
        feedPairs = feed.size();
        archivePairs = archive.size();
        ++iterations;
    }
    if (iterations == 0) return;
    for (const auto& [name, v] : sum)
        state.counters[name + "_ms"] = v / iterations;
    for (const auto& [name, v] : sums.extra)
        state.counters[name] = v / iterations;
    state.counters["rows"] = counts.rows;
    state.counters["valid"] = counts.valid;
    state.counters["multi"] = counts.multi;
    state.counters["shared"] = counts.shared;
    state.counters["in_card"] = counts.inCard;
    state.counters["no_gtin"] = counts.noGtin;
    state.counters["excise_pairs"] = static_cast<double>(excisePairs);
    state.counters["feed_pairs"] = static_cast<double>(feedPairs);
    state.counters["archive_pairs"] = static_cast<double>(archivePairs);
    state.counters["card_MB"] = static_cast<double>(b.counts->cardBytes) / (1024.0 * 1024.0);
    state.counters["excise_MB"] = static_cast<double>(b.counts->exciseBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FindSteps)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const QTemporaryDir runtime;
    bench::PrepareToolkit(runtime);
    QTemporaryDir data;
    hm::HmStore::DirOverride = std::filesystem::path(data.path().toStdString()) / "data";

    Bench& bench = TheBench();
    bench.cabinet = BenchCabinet();
    const auto setupStart = Steady::now();
    {
        const Plan plan = MakePlan();
        if (!WriteDataFolder(plan)) {
            std::fprintf(stderr, "could not write the bench data folder under %s\n",
                         data.path().toLocal8Bit().data());
            return 1;
        }
        if (!StartStandIn(plan)) {
            std::fprintf(stderr, "could not start the stand-in's process\n");
            return 1;
        }
    }
    std::fprintf(stderr, "data folder %s written in %.1f s\n", hm::HmStore::Dir().string().c_str(),
                 Ms(Steady::now() - setupStart) / 1000.0);

    // Every pacing wait, retry and back-off passes at once.
    hm::ScopedVirtualClock clock;
    bench.clock = &*clock;
    const auto app = hm::Program::BuildApp(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopStandIn();
    hm::HmStore::DirOverride.reset();
    return 0;
}
