#pragma once
// The client of the marketplace's seller APIs. Every call but the seller-info check goes through one
// shared HTTP client and RequestAsync: paced per gate, tried up to six times, with the user texts of
// WbError for what the marketplace refuses. Cancellation through the stop token ends every wait and
// exchange at once as hm::CancelledError, which is never retried and never shown as a failure. The
// calling thread's retry observer (RetryScope) hears of every next attempt, on whatever thread the
// call runs.
//
// The token goes into the Authorization header and nowhere else: not into a log line, a failure text or
// telemetry.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "common/Json.h"
#include "common/JsonRead.h"
#include "common/UrlQuery.h"
#include "marketplace/CardRefusal.h"
#include "marketplace/RetryScope.h"
#include "marketplace/WbError.h"
#include "storage/ExciseRow.h"

namespace hm::WbApi {

// One-at-a-time pacing gates, each with its own last-call time. The interval is the caller's: 0.7 s on
// Content, 0.35 s on Marketplace (the orders API), 0 on Analytics; Update is the card update's own
// 6.5 s spacing, passed before the update goes through Content.
enum class Gate { Analytics, Content, Marketplace, Update };

// The answer's root, or nothing (status 204, a blank 200). The value owns its data. Six answers 429 are
// a WbError: the marketplace limits requests, which is no answer at all.
using Answer = std::optional<Json>;

// base: scheme and host without a trailing slash; path is appended as it stands (query included).
// body: JSON text, empty for none. minInterval: seconds between the starts of two requests on the gate.
std::future<Answer> RequestAsync(std::string base, std::string method, std::string path, std::string body,
                                 std::string token, Gate gate, double minInterval,
                                 std::stop_token cancel = {});

// RequestAsync with the query's entries appended to the path ("?" only when there are any).
std::future<Answer> SendAsync(std::string base, std::string method, std::string path, UrlQuery query,
                              std::string body, std::string token, Gate gate, double minInterval,
                              std::stop_token cancel = {});

// JsonRead's lenient readers under the client's own names; the code itself calls them by behaviour.
inline constexpr auto& Str = JsonRead::LenientText;
inline constexpr auto& Long = JsonRead::LenientInt64;

// The text, or its first n UTF-16 code units when it is longer.
std::string Trunc(std::string_view text, std::size_t n);

// Each call below has a blocking form on the calling thread (a background step that has a thread of
// its own calls it) and an …Async form that runs it on a thread of its own, for a caller that wants a
// future.

// ---- product cards

// The number of cards read so far, after every page, on the reading's thread.
using CardsProgress = std::function<void(std::size_t cards)>;

// All cards of the cabinet, in page order: at most 200 pages of 100.
std::vector<Json> Cards(const std::string& token, const CardsProgress& progress = {},
                        std::stop_token cancel = {});
std::future<std::vector<Json>> CardsAsync(std::string token, std::stop_token cancel = {});
std::future<std::vector<Json>> CardsAsync(std::string token, CardsProgress progress,
                                          std::stop_token cancel = {});

// Reads all cards again and gives "<nmID>|<GTIN>" for every valid GTIN-14 in the sizes of the asked cards.
std::set<std::string> PresentGtins(const std::string& token, const std::vector<std::int64_t>& cardIds,
                                   std::stop_token cancel = {});
std::future<std::set<std::string>> PresentGtinsAsync(std::string token, std::vector<std::int64_t> cardIds,
                                                     std::stop_token cancel = {});

// True when the text is exactly 14 ASCII digits whose last one is the GS1 check digit of the first 13.
// White space is not removed: callers that want a trimmed test trim first. The card index, the
// card-update body and the presence check all decide "is this code a GTIN?" by it.
bool GtinCheckDigitOk(std::string_view text) noexcept;

// ---- card updates and their refusals

struct UpdateResult {
    bool Ok = false;
    std::string Message;  // the marketplace's "errorText", or a fixed text of refusal
};

// Sends the bodies as one array. Successive updates of the process start at least 6.5 s apart.
UpdateResult CardsUpdate(const std::string& token, const std::vector<Json>& bodies,
                         std::stop_token cancel = {});
std::future<UpdateResult> CardsUpdateAsync(std::string token, std::vector<Json> bodies,
                                           std::stop_token cancel = {});

// The recent refusals of card updates, newest batch first, at most maxPages requests. Never fails:
// whatever goes wrong is logged and the refusals read so far are returned.
std::future<std::vector<CardRefusal>> CardRefusalsAsync(std::string token, int maxPages,
                                                        std::stop_token cancel = {});
// The same on the calling thread, telling also whether the list was read to its end: a list that a
// failure cut short (a throttled page, say) does not mean that WB refused nothing.
struct RefusalsRead {
    std::vector<CardRefusal> refusals;
    std::optional<std::string> failure;  // why the list stopped early, in the seller's words
};
RefusalsRead ReadCardRefusals(const std::string& token, int maxPages, std::stop_token stop = {}) noexcept;

// ---- excise report and seller info

std::vector<ExciseRow> ExciseReport(const std::string& token, std::chrono::year_month_day from,
                                    std::chrono::year_month_day to, std::stop_token cancel = {});
std::future<std::vector<ExciseRow>> ExciseReportAsync(std::string token, std::chrono::year_month_day from,
                                                      std::chrono::year_month_day to,
                                                      std::stop_token cancel = {});

struct SellerInfo {
    std::string Name;
    std::string Tin;  // the seller's tax number
};

// Whether a token works and whose it is, through a client of its own. Never fails: any failure, a
// cancellation included, gives two empty texts. The blocking form has a name of its own: the record
// holds the plain one.
SellerInfo FetchSellerInfo(const std::string& token, std::stop_token cancel = {}) noexcept;
std::future<SellerInfo> SellerInfoAsync(std::string token, std::stop_token cancel = {});

// ---- WB's clock

// What one answer told of WB's clock: the time its Date header states, and this computer's clock when the
// answer arrived.
struct ClockReading {
    std::chrono::sys_seconds wb;
    TimePoint local;

    // How far this computer's clock runs ahead of WB's (negative: behind).
    Duration Ahead() const { return local - wb; }
};

// While it lives, it hears every marketplace answer that states WB's time, from any call on any thread
// (the window runs one marketplace command at a time, so in the program these are its command's own).
class ClockWatch {
public:
    ClockWatch();
    ~ClockWatch();
    ClockWatch(const ClockWatch&) = delete;
    ClockWatch& operator=(const ClockWatch&) = delete;

    // The reading by which this computer's clock ran least ahead of WB's: one answer with a time that
    // fits outweighs any number that do not (a delayed answer makes the clock look ahead, never behind).
    // Nothing until an answer stated its time.
    std::optional<ClockReading> LeastAhead() const;

    // The request core's report of one answer.
    void Hear(const ClockReading& reading);

private:
    mutable std::mutex mu_;
    std::optional<ClockReading> least_;
};

// ---- the readers of answers: pure functions of what the marketplace sent, which the calls above read
// through. Each fails as its call does on an answer of the wrong shape (JsonError, FormatError).

// Where the next page of the cards list starts.
struct CardsCursor {
    std::string updatedAt;
    std::int64_t nmId = 0;
};
struct CardsPage {
    std::vector<Json> cards;
    std::optional<CardsCursor> next;  // nothing: the list ends with this page
};
// One page of the cards list; its cards are moved out of the answer.
CardsPage ReadCardsPage(Json&& answer);

// "<nmID>|<GTIN>" for every valid GTIN-14 in the sizes of those cards whose id is asked.
std::set<std::string> PresentGtinsIn(const std::vector<Json>& cards,
                                     const std::vector<std::int64_t>& cardIds);

// Where the next page of the error list starts; without a batch id the read starts over.
struct RefusalCursor {
    std::string updatedAt;
    std::optional<std::string> batchUuid;
};
// Appends the refusals of one page of the error list to `out`; the position of the next page, or
// nothing when the read is over.
std::optional<RefusalCursor> ReadRefusalsPage(const Json& answer, std::vector<CardRefusal>& out);

std::vector<ExciseRow> ReadExciseReport(const Json& answer);

// The seller-info answer's text; a text that is not JSON throws JsonError.
SellerInfo ReadSellerInfo(std::string_view body);

}  // namespace hm::WbApi
