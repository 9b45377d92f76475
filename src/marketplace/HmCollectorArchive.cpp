/*
 * Collects finished orders from the marketplace's FBS orders archive into the local "archive"
 * table, walking back one calendar month at a time from the current one. For each month,
 * CollectArchive pages through the archive with the answer's cursor, turns every order into a
 * MetkaRow through ArchiveRow and inserts it, counting only the inserts HmDb::Insert reports true
 * for. The walk stops at kFloor, after kMaxMonths, or after a run of twelve empty months.
 * CollectArchiveAsync runs the same walk on a thread of its own under the caller's retry observer
 * and yields the number written.
 */
#include <utility>

#include "common/Clock.h"
#include "common/Error.h"
#include "marketplace/HmCollector.h"
#include "marketplace/RetryScope.h"
#include "storage/HmDb.h"
#include "storage/HmExtract.h"

namespace hm {

namespace {

using namespace std::chrono_literals;
namespace chr = std::chrono;

constexpr auto kPagePause = 300ms;
constexpr auto kMonthPause = 250ms;
constexpr int kMaxMonths = 600;
constexpr int kEmptyMonthsToStop = 12;
// The archive holds nothing older than this month.
constexpr chr::year_month kFloor = chr::year(2023) / chr::March;

// The first day of the month, formatted "yyyy-MM", for the log lines only.
std::string MonthText(chr::year_month ym) {
    return Clock::FormatUtc(chr::sys_days(ym / 1), "yyyy-MM");
}

// Keeps a pointer only when it points at a JSON object, so the Find calls made on the result
// always look inside an object.
const Json* ObjectOrNull(const Json* value) {
    return value && value->IsObject() ? value : nullptr;
}

}  // namespace

std::future<int> HmCollector::CollectArchiveAsync(SQLite::Database& db, Progress progress,
                                                  std::stop_token cancel) {
    return WbApi::RunAsync(
        [this, &db](Progress report, std::stop_token stop) {
            return CollectArchive(db, report, std::move(stop));
        },
        std::move(progress), std::move(cancel));
}

// An order becomes a row only with a metka that does not normalise to 0, a non-empty code, an
// object "status" and a supplierStatus that is exactly the string "complete". The remaining fields
// may each be missing; a missing "product" leaves nmId and article empty.
std::optional<MetkaRow> HmCollector::ArchiveRow(const Json& order) {
    const std::int64_t metka = HmExtract::NormMetka(JsonRead::LenientText(order, "stickerId"));
    if (metka == 0) return std::nullopt;
    std::string code = HmExtract::MetaDetailsSgtin(order);
    if (code.empty()) return std::nullopt;
    const Json* status = ObjectOrNull(order.Find("status"));
    if (!status) return std::nullopt;
    const Json* supplier = status->Find("supplierStatus");
    if (!supplier || !supplier->IsString() || supplier->AsString() != "complete") return std::nullopt;

    const Json* product = ObjectOrNull(order.Find("product"));
    return MetkaRow(metka, std::move(code), JsonRead::LenientInt64(order, "id"),
                    JsonRead::LenientText(order, "rid"),
                    product ? JsonRead::LenientInt64(*product, "nmId") : std::nullopt, FirstSku(product),
                    product ? JsonRead::LenientText(*product, "article") : std::nullopt,
                    JsonRead::LenientText(order, "createdAt"), supplier->AsString(),
                    JsonRead::LenientText(*status, "wbStatus"));
}

int HmCollector::CollectArchive(SQLite::Database& db, const Progress& progress, std::stop_token stop) const {
    const chr::year_month_day today{chr::floor<chr::days>(Clock::Now())};
    const chr::year_month current = today.year() / today.month();
    // Taken once, so every row written in this walk carries the same time.
    const std::string now = HmDb::NowIso();
    int written = 0, looked = 0, withOrders = 0, emptyRun = 0;

    for (int i = 0; i < kMaxMonths; ++i) {
        // Step i goes back i months: from January, i = 2 gives November of the year before.
        const chr::year_month ym = current - chr::months(i);
        if (ym < kFloor) break;
        if (i > 0 && emptyRun >= kEmptyMonthsToStop) break;

        int seen = 0;
        std::int64_t next = 0;
        for (;;) {
            UrlQuery query;
            query.Add("year", static_cast<int>(ym.year()))
                .Add("month", static_cast<unsigned>(ym.month()))
                .Add("next", next)
                .Add("limit", 1000);
            const std::optional<Json> answer =
                Send("GET", "/api/marketplace/v3/fbs/orders/archive", std::move(query), "", stop);
            // A failed or malformed page ends only this month's paging; the orders already counted
            // still mark the month as not empty.
            if (!answer || !answer->IsObject()) break;
            const Json* page = answer->Find("orders");
            if (!page || !page->IsArray()) break;

            for (const Json& order : page->AsArray()) {
                // Counts every order on the page, including those ArchiveRow rejects, so a month
                // whose orders are all unfinished still resets the empty run.
                ++seen;
                const std::optional<MetkaRow> row = ArchiveRow(order);
                if (row && HmDb::Insert(db, "archive", *row, now)) ++written;
            }

            const std::int64_t cursor = Cursor(*answer);
            // A cursor handed back unchanged would ask for the same page for ever, as in the feed.
            if (page->AsArray().empty() || cursor == 0 || cursor == next) break;
            next = cursor;
            Pause(kPagePause, stop);
        }

        ++looked;
        if (progress) progress(looked, written);
        if (seen == 0) {
            ++emptyRun;
            Log("  архив " + MonthText(ym) + ": пусто (" + std::to_string(emptyRun) + " подряд)");
            // With orders found, twelve empty months in a row end the walk. In a cabinet with
            // none, months 0 to 11 come back empty, this test fails at i = 11, and the check at
            // the loop's top stops before month 12.
            if (emptyRun >= kEmptyMonthsToStop && (withOrders > 0 || i >= kEmptyMonthsToStop)) break;
        } else {
            ++withOrders;
            emptyRun = 0;
            Log("  архив " + MonthText(ym) + ": заказов " + std::to_string(seen));
        }
        Pause(kMonthPause, stop);
    }

    Log("  архив: месяцев проверено " + std::to_string(looked) + ", записано новых " +
        std::to_string(written));
    return written;
}

}  // namespace hm
