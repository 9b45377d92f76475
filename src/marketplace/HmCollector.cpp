/*
 * Collects recent orders into the table "feed". CollectFeed walks back from today in 28-day
 * windows, pages each one through FeedWindow, drops orders already seen and hands the rest to
 * WriteMature. WriteMature asks for statuses, stickers and marking codes in slices of 100, then
 * inserts a row for each complete order that has both a sticker number and a code. Every request
 * goes through Send, which blocks on the marketplace client. Pause, between pages and slices, ends
 * the run with CancelledError when the sleep is cut short.
 */
#include "marketplace/HmCollector.h"

#include <map>
#include <set>
#include <utility>

#include "common/Clock.h"
#include "common/Endpoints.h"
#include "common/Error.h"
#include "common/Text.h"
#include "marketplace/RetryScope.h"
#include "marketplace/WbApi.h"
#include "storage/HmDb.h"
#include "storage/HmExtract.h"
#include "storage/HmJson.h"

namespace hm {

namespace {

using namespace std::chrono_literals;
using std::chrono::days;
using std::chrono::sys_days;

// This spacing goes to the marketplace gate with every request; kFeedPause is slept on top of it,
// after each page, slice and window.
constexpr double kOrdersInterval = 0.35;
constexpr auto kFeedPause = 400ms;
constexpr int kWindowDays = 28;
// A clock a few hours off (a wrong time zone, a machine that drifted) still reaches every order WB has:
// each window reaches to the end of its last day. More than a day ahead, whole days asked for lie past
// WB's now, and as many of the oldest days are never asked for.
constexpr auto kClockAheadLimit = std::chrono::hours(24);

std::string DayText(sys_days day) {
    return Clock::FormatUtc(day, "yyyy-MM-dd");
}

// An order with no readable "id" counts as 0, both in request bodies and as a map or set key.
std::int64_t IdOf(const Json& element) {
    return JsonRead::LenientInt64(element, "id").value_or(0);
}

// The ids go into the body in slice order, so the body follows the orders of the slice it was cut
// from.
std::string OrdersBodyOf(std::span<const Json> slice) {
    OrdersBody body;
    body.Orders.reserve(slice.size());
    for (const Json& order : slice)
        body.Orders.push_back(IdOf(order));
    return HmJson::WriteOrdersBody(body);
}

// The elements of the answer's array `name`, when the answer is an object that has one.
Json::Array* ArrayIn(std::optional<Json>& answer, std::string_view name) {
    // No answer, an answer that is not an object, or an object without an array under `name` all
    // give nullptr, which callers treat as an empty page.
    if (!answer || !answer->IsObject()) return nullptr;
    Json* array = answer->Find(name);
    return array && array->IsArray() ? &array->AsArray() : nullptr;
}

// Either text is absent when the status answer's element lacks it.
struct Status {
    std::optional<std::string> supplier;
    std::optional<std::string> wb;
};

void Tell(const HmCollector::FeedProgress& progress, const HmCollector::FeedStep& step) {
    if (progress) progress(step);
}

}  // namespace

HmCollector::HmCollector(std::string token, LineSink sink)
    : token_(std::move(token)), sink_(std::move(sink)) {}

std::optional<Json> HmCollector::Send(std::string method, std::string path, UrlQuery query, std::string body,
                                      std::stop_token stop) const {
    return WbApi::SendAsync(Endpoints::OrdersApi(), std::move(method), std::move(path), std::move(query),
                            std::move(body), token_, WbApi::Gate::Marketplace, kOrdersInterval,
                            std::move(stop))
        .get();
}

void HmCollector::Pause(std::chrono::milliseconds d, std::stop_token stop) {
    // When SleepFor reports that it did not sleep the whole time, which the stop token can cause,
    // the collection ends with CancelledError.
    if (!Clock::SleepFor(Duration(d), std::move(stop))) throw CancelledError();
}

std::int64_t HmCollector::Cursor(const Json& answer) {
    const Json* next = answer.Find("next");
    if (!next) return 0;
    // A "next" that is a number but not a whole 64-bit one, such as 1.5, is refused with its
    // number text quoted.
    if (const auto cursor = next->ToInt64()) return *cursor;
    throw FormatError("курсор \"next\" в ответе WB не целое 64-битное число" +
                      (next->IsNumber() ? ": " + next->NumberText() : std::string()));
}

std::optional<std::string> HmCollector::FirstSku(const Json* holder) {
    const Json* skus = holder ? holder->Find("skus") : nullptr;
    // A missing "skus", one that is not an array, and an empty array all give no SKU.
    if (!skus || !skus->IsArray() || skus->AsArray().empty()) return std::nullopt;
    const Json& first = skus->AsArray().front();
    if (first.IsString()) return first.AsString();
    if (first.IsNull()) return std::nullopt;
    throw FormatError("первый элемент \"skus\" не строка и не null");
}

// The meta answer lists its orders at the top or under "orders"; anything but an array or an object
// is not an answer to this request.
Json::Array* HmCollector::MetaElements(std::optional<Json>& answer) {
    // An object without an array "orders" gives nullptr as well; only an answer of another kind
    // throws.
    if (!answer) return nullptr;
    if (answer->IsArray()) return &answer->AsArray();
    if (answer->IsObject()) return ArrayIn(answer, "orders");
    throw FormatError("ответ WB на запрос меток заказов не массив и не объект");
}

std::string HmCollector::KizOfMeta(const Json& element) {
    const Json* meta = element.Find("meta");
    // The code sits at meta.sgtin.value, and a missing or non-object step anywhere along that path
    // gives "".
    if (!meta || !meta->IsObject()) return {};
    const Json* sgtin = meta->Find("sgtin");
    if (!sgtin || !sgtin->IsObject()) return {};
    const Json* value = sgtin->Find("value");
    return value ? HmExtract::KizFromSgtin(value) : std::string();
}

std::int64_t HmCollector::ToUnix(std::string_view day, int days) {
    using namespace std::chrono;
    const auto refuse = [&] { return FormatError("дата не в виде yyyy-MM-dd: " + std::string(day)); };
    // The fixed shape is four digits, "-", two digits, "-", two digits. Because the shape check
    // lets only digits reach ParseInt64, number() dereferences its result directly.
    if (day.size() != 10 || day[4] != '-' || day[7] != '-' || !IsAsciiDigits(day.substr(0, 4)) ||
        !IsAsciiDigits(day.substr(5, 2)) || !IsAsciiDigits(day.substr(8, 2)))
        throw refuse();
    const auto number = [&](std::size_t at, std::size_t n) {
        return static_cast<unsigned>(*ParseInt64(day.substr(at, n)));
    };
    const year_month_day ymd{year(static_cast<int>(number(0, 4))), month(number(5, 2)),
                             std::chrono::day(number(8, 2))};
    // Shape alone is not enough: month 13, or day 30 of month 02, fails ok(), and year 0000 is
    // refused as well.
    if (!ymd.ok() || ymd.year() < year(1)) throw refuse();
    // The epoch's day moved by +1 gives 86400, and the day after it moved by -1 gives 0.
    return duration_cast<seconds>((sys_days(ymd) + std::chrono::days(days)).time_since_epoch()).count();
}

std::future<int> HmCollector::CollectFeedAsync(SQLite::Database& db, FeedProgress progress,
                                               std::stop_token cancel) {
    return WbApi::RunAsync(
        [this, &db](FeedProgress report, std::stop_token stop) {
            return CollectFeed(db, report, std::move(stop));
        },
        std::move(progress), std::move(cancel));
}

std::future<std::vector<Json>> HmCollector::FeedWindowAsync(std::string from, std::string to,
                                                            std::stop_token cancel) {
    return WbApi::RunAsync([this](std::string f, std::string t,
                                  std::stop_token stop) { return FeedWindow(f, t, std::move(stop)); },
                           std::move(from), std::move(to), std::move(cancel));
}

std::future<int> HmCollector::WriteMatureAsync(SQLite::Database& db, std::vector<Json> orders,
                                               std::stop_token cancel) {
    return WbApi::RunAsync(
        [this, &db](std::vector<Json> all, std::stop_token stop) {
            // This form reports no progress: its callback is empty and the step starts from zero.
            return WriteMature(db, all, std::move(stop), {}, FeedStep{});
        },
        std::move(orders), std::move(cancel));
}

std::vector<Json> HmCollector::FeedWindow(const std::string& from, const std::string& to,
                                          std::stop_token stop) const {
    // The request runs from 00:00 UTC of the day before `from` to 00:00 UTC of the day after `to`;
    // the filter below trims the result back to the window.
    const std::int64_t dateFrom = ToUnix(from, -1);
    const std::int64_t dateTo = ToUnix(to, +1);
    std::vector<Json> fetched;
    std::int64_t next = 0;
    for (;;) {
        UrlQuery query;
        // The first page is asked for with next 0, and each later page with the cursor the
        // previous answer returned.
        query.Add("dateFrom", dateFrom).Add("dateTo", dateTo).Add("limit", 1000).Add("next", next);
        std::optional<Json> answer = Send("GET", "/api/v3/orders", std::move(query), "", stop);
        // Without an "orders" array the paging stops, and the cursor is not read.
        Json::Array* page = ArrayIn(answer, "orders");
        if (!page) break;
        const bool any = !page->empty();
        for (Json& order : *page)
            fetched.push_back(std::move(order));
        // The cursor is read even from the last page, so a malformed "next" there still throws.
        const std::int64_t cursor = Cursor(*answer);
        // An answer that hands back the cursor it was sent would page for ever.
        if (!any || cursor == 0 || cursor == next) break;
        next = cursor;
        Pause(kFeedPause, stop);
    }

    // The request reaches a day beyond the window on both sides; the windows themselves never overlap.
    const std::string low = from + "T00:00:00";
    const std::string high = to + "T23:59:59";
    std::vector<Json> inWindow;
    for (Json& order : fetched) {
        const std::optional<std::string> created = JsonRead::LenientText(order, "createdAt");
        // Orders whose "createdAt" is missing or shorter than 19 UTF-16 units are dropped.
        if (!created || Utf16Length(*created) < 19) continue;
        // The first 19 units have the fixed yyyy-MM-ddTHH:mm:ss shape, so comparing them as text
        // orders them by time. Any fraction or zone suffix is ignored.
        const std::string_view stamp = Utf16Prefix(*created, 19);
        if (stamp >= low && stamp <= high) inWindow.push_back(std::move(order));
    }
    return inWindow;
}

void HmCollector::CheckClock() const {
    const std::optional<WbApi::ClockReading> reading = clock_.LeastAhead();
    // A clock exactly 24 hours ahead still passes; with no reading at all, nothing is said.
    if (!reading || reading->Ahead() <= kClockAheadLimit) return;
    const std::string here = Clock::FormatLocal(reading->local, "dd.MM.yyyy");
    const std::string wb = Clock::FormatLocal(reading->wb, "dd.MM.yyyy");
    throw WbError("Дата на компьютере (" + here + ") впереди даты WB (" + wb +
                  "): за даты, которые у WB ещё не наступили, собрать ничего нельзя. Исправьте дату и время "
                  "на компьютере и соберите заново.");
}

int HmCollector::CollectFeed(SQLite::Database& db, const FeedProgress& progress, std::stop_token stop) const {
    // The newest window ends on today's day in UTC.
    sys_days end = std::chrono::floor<days>(Clock::Now());
    std::set<std::int64_t> seen;
    std::vector<Json> all;
    FeedStep step;
    int emptyRun = 0;
    for (int window = 0; window < kFeedWindows; ++window) {
        // If the end is day D, the start is D-27, so each window spans 28 days counting both ends.
        const sys_days start = end - days(kWindowDays - 1);
        const std::string from = DayText(start), to = DayText(end);
        std::vector<Json> got = FeedWindow(from, to, stop);
        std::size_t fresh = 0;
        for (Json& order : got) {
            // Orders listed by an earlier window are skipped. All orders without an id share the
            // key 0, so only the first of them is kept.
            if (!seen.insert(IdOf(order)).second) continue;
            all.push_back(std::move(order));
            ++fresh;
        }
        Log("  лента " + from + ".." + to + ": заказов " + std::to_string(got.size()) + " (новых " +
            std::to_string(fresh) + ")");
        step.windows = window + 1;
        step.orders = all.size();
        Tell(progress, step);
        if (got.empty()) {
            // Two empty windows in a row end the walk early: with windows 3 and 4 empty, four
            // windows are read.
            if (++emptyRun == 2) break;
        } else {
            emptyRun = 0;
        }
        // The next window ends the day before this one started, so windows touch without
        // overlapping.
        end = start - days(1);
        Pause(kFeedPause, stop);
    }
    Log("  лента всего: заказов " + std::to_string(all.size()) + " (уникальных " +
        std::to_string(seen.size()) + ")");
    // The step carries the window and order counts into the stage progress of WriteMature.
    return all.empty() ? 0 : WriteMature(db, all, stop, progress, step);
}

int HmCollector::WriteMature(SQLite::Database& db, const std::vector<Json>& orders, std::stop_token stop,
                             const FeedProgress& progress, FeedStep step) const {
    // Each stage counts its orders from nothing.
    const auto begin = [&](FeedStep::Stage stage, std::size_t of) {
        step.stage = stage;
        step.done = 0;
        step.of = of;
    };
    const auto advance = [&](std::size_t done) {
        step.done += done;
        Tell(progress, step);
    };

    std::map<std::int64_t, Status> status;
    // Statuses are asked for every order; the later stages count only the complete ones.
    begin(FeedStep::Stage::Statuses, orders.size());
    for (std::span<const Json> slice : Batches(orders)) {
        std::optional<Json> answer = Send("POST", "/api/v3/orders/status", {}, OrdersBodyOf(slice), stop);
        // A slice whose answer has no "orders" array adds no statuses, so none of its orders
        // become mature.
        if (const Json::Array* list = ArrayIn(answer, "orders"))
            for (const Json& element : *list)
                status[IdOf(element)] = {JsonRead::LenientText(element, "supplierStatus"),
                                         JsonRead::LenientText(element, "wbStatus")};
        advance(slice.size());
        Pause(kFeedPause, stop);
    }

    std::vector<Json> mature;
    for (const Json& order : orders) {
        const auto it = status.find(IdOf(order));
        // Only the exact supplier status "complete" counts. Orders missing from the status answer
        // are left out.
        if (it != status.end() && it->second.supplier == "complete") mature.push_back(order);
    }
    Log("  зрелых (complete): " + std::to_string(mature.size()) + " из " + std::to_string(orders.size()));
    if (mature.empty()) return 0;

    std::map<std::int64_t, std::string> sticker;
    begin(FeedStep::Stage::Stickers, mature.size());
    for (std::span<const Json> slice : Batches(mature)) {
        UrlQuery query;
        query.Add("type", "png").Add("width", 58).Add("height", 40);
        std::optional<Json> answer =
            Send("POST", "/api/v3/orders/stickers", std::move(query), OrdersBodyOf(slice), stop);
        if (const Json::Array* list = ArrayIn(answer, "stickers"))
            for (const Json& element : *list)
                sticker[JsonRead::LenientInt64(element, "orderId").value_or(0)] =
                    JsonRead::LenientText(element, "partA").value_or("") +
                    JsonRead::LenientText(element, "partB").value_or("");
        advance(slice.size());
        Pause(kFeedPause, stop);
    }

    std::map<std::int64_t, std::string> kiz;
    begin(FeedStep::Stage::Codes, mature.size());
    for (std::span<const Json> slice : Batches(mature)) {
        std::optional<Json> answer =
            Send("POST", "/api/marketplace/v3/orders/meta", {}, OrdersBodyOf(slice), stop);
        // MetaElements throws for an answer that is neither an array nor an object, ending the
        // collection.
        if (const Json::Array* list = MetaElements(answer))
            for (const Json& element : *list)
                kiz[IdOf(element)] = KizOfMeta(element);
        advance(slice.size());
        Pause(kFeedPause, stop);
    }

    // Every row of this run gets the same timestamp.
    const std::string now = HmDb::NowIso();
    int pairs = 0, written = 0;
    begin(FeedStep::Stage::Writing, mature.size());
    for (const Json& order : mature) {
        // Every hundred orders looked at, the skipped ones too; the last count follows the loop.
        if (step.done % 100 == 0 && step.done > 0) Tell(progress, step);
        ++step.done;
        const std::int64_t id = IdOf(order);
        const auto stickerIt = sticker.find(id);
        // A NormMetka result of 0 is treated below as having no sticker number.
        const std::int64_t metka = HmExtract::NormMetka(
            stickerIt != sticker.end() ? std::optional<std::string_view>(stickerIt->second) : std::nullopt);
        const auto kizIt = kiz.find(id);
        const std::string code = kizIt != kiz.end() ? kizIt->second : std::string();
        // Orders lacking either half are skipped, but they still count in done.
        if (metka == 0 || code.empty()) continue;
        ++pairs;
        const MetkaRow row(metka, code, id, JsonRead::LenientText(order, "rid"),
                           JsonRead::LenientInt64(order, "nmId"), FirstSku(&order),
                           JsonRead::LenientText(order, "article"), JsonRead::LenientText(order, "createdAt"),
                           "complete", status.at(id).wb);
        // InsertFeed reports whether the row was newly written; rows already in "feed" do not
        // raise the count.
        if (HmDb::InsertFeed(db, row, now)) step.written = ++written;
    }
    // This last report covers the remainder after the final multiple of 100, or every order when
    // there were fewer than 100.
    Tell(progress, step);
    Log("  связок «метка+КИЗ»: " + std::to_string(pairs) +
        " · записано новых в ленту: " + std::to_string(written));
    return written;
}

}  // namespace hm
