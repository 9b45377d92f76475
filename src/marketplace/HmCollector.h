#pragma once
// The collector of FBS orders: the feed of recent orders (28-day windows back from today, statuses,
// stickers and marking codes asked for in slices of 100) into the table "feed", and the order archive
// (month by month back to March 2023) into "archive". One collector serves one collect run with one
// cabinet's token.
//
// Nothing is caught here: a request error, a database error or a malformed answer ends the collection
// and reaches the caller, and every row written before it stays (each insert commits by itself). The
// collector must outlive the futures it hands out.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "common/Json.h"
#include "common/JsonRead.h"
#include "common/LineSink.h"
#include "common/UrlQuery.h"
#include "marketplace/WbApi.h"
#include "storage/MetkaRow.h"

namespace hm {

// Consecutive slices of at most `size` orders, in order, each cut when the loop reaches it; the
// orders themselves are not copied.
class OrderSlices {
public:
    class iterator {
    public:
        using value_type = std::span<const Json>;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        iterator(std::span<const Json> rest, std::size_t size) : rest_(rest), size_(size) {}
        value_type operator*() const { return rest_.first(std::min(size_, rest_.size())); }
        iterator& operator++() {
            rest_ = rest_.subspan(std::min(size_, rest_.size()));
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator& other) const noexcept { return rest_.size() == other.rest_.size(); }

    private:
        std::span<const Json> rest_;
        std::size_t size_ = 1;
    };

    OrderSlices(std::span<const Json> orders, std::size_t size) : orders_(orders), size_(size) {}
    iterator begin() const { return {orders_, size_}; }
    iterator end() const { return {orders_.last(0), size_}; }

private:
    std::span<const Json> orders_;
    std::size_t size_;
};

class HmCollector {
public:
    // Months looked at so far and rows written so far, after every month of the archive.
    using Progress = std::function<void(std::int32_t months, std::int32_t written)>;

    // The most 28-day windows the feed reads.
    static constexpr int kFeedWindows = 8;

    // Where the feed stands: after every window, after every slice of the status, sticker and
    // marking-code requests, and every hundred orders of the writing.
    struct FeedStep {
        enum class Stage { Windows, Statuses, Stickers, Codes, Writing };
        Stage stage = Stage::Windows;
        int windows = 0;         // windows read
        std::size_t orders = 0;  // distinct orders they listed
        std::size_t done = 0;    // orders of this stage asked for (or, writing, looked at)
        std::size_t of = 0;  // orders of this stage: all of them for the statuses, the complete ones after
        int written = 0;     // rows newly written to "feed"
    };
    using FeedProgress = std::function<void(const FeedStep&)>;

    explicit HmCollector(std::string token, LineSink sink = {});

    // The feed: rows newly written to "feed". CollectFeed and CollectArchive block the calling thread;
    // the …Async forms run them on a thread of their own.
    int CollectFeed(SQLite::Database& db, const FeedProgress& progress = {},
                    std::stop_token cancel = {}) const;
    std::future<int> CollectFeedAsync(SQLite::Database& db, FeedProgress progress = {},
                                      std::stop_token cancel = {});
    // The orders created from the first day to the last ("yyyy-MM-dd", both included), in page order.
    std::future<std::vector<Json>> FeedWindowAsync(std::string from, std::string to,
                                                   std::stop_token cancel = {});
    // Asks for the orders' statuses, then for the stickers and marking codes of those whose supplier
    // status is "complete", and writes them: rows newly written to "feed".
    std::future<int> WriteMatureAsync(SQLite::Database& db, std::vector<Json> orders,
                                      std::stop_token cancel = {});
    // The archive from the current month back: rows newly written to "archive".
    int CollectArchive(SQLite::Database& db, const Progress& progress = {},
                       std::stop_token cancel = {}) const;
    std::future<int> CollectArchiveAsync(SQLite::Database& db, Progress progress = {},
                                         std::stop_token cancel = {});

    // Throws a WbError saying so when the answers of this collector's requests showed the computer's clock
    // running more than a day ahead of WB's: the dates it then asked for lie, in part or wholly, where WB
    // has no orders yet, and what it wrote is not all there is. Nothing is said without such an answer.
    void CheckClock() const;

    static OrderSlices Batches(std::span<const Json> orders) { return {orders, 100}; }
    // Unix seconds of 00:00 UTC of the day "yyyy-MM-dd" moved by `days`; any other text is a FormatError.
    static std::int64_t ToUnix(std::string_view day, int days);

    // JsonRead's lenient readers under the collector's own names; its code calls them by behaviour.
    static constexpr auto& Str = JsonRead::LenientText;
    static constexpr auto& Long = JsonRead::LenientInt64;

    void Log(std::string_view line) const { Emit(sink_, line); }

    // The readers of the orders API's answers, pure functions of what it sent; the collection reads
    // through them. A malformed part throws FormatError.

    // The answer's "next": 0 when missing, a FormatError when it is not a whole 64-bit number.
    static std::int64_t Cursor(const Json& answer);
    // The first element of the holder's "skus": a text, absent for null or no element, a FormatError
    // for any other kind.
    static std::optional<std::string> FirstSku(const Json* holder);
    // The meta answer's orders: the answer itself when it is an array, else its array "orders"; none
    // without an answer; a FormatError for an answer of another kind.
    static Json::Array* MetaElements(std::optional<Json>& answer);
    // The marking code of one element of the meta answer, or "".
    static std::string KizOfMeta(const Json& element);
    // The row of one archive order; nothing unless it has a sticker number, a marking code and the
    // supplier status "complete".
    static std::optional<MetkaRow> ArchiveRow(const Json& order);

private:
    std::vector<Json> FeedWindow(const std::string& from, const std::string& to, std::stop_token stop) const;
    // `step` says where the feed stood before; its windows and orders are passed on unchanged.
    int WriteMature(SQLite::Database& db, const std::vector<Json>& orders, std::stop_token stop,
                    const FeedProgress& progress, FeedStep step) const;

    // One orders-API request through the marketplace client, on the orders gate.
    std::optional<Json> Send(std::string method, std::string path, UrlQuery query, std::string body,
                             std::stop_token stop) const;
    // A pause of the collector's own, on top of the gate's spacing.
    static void Pause(std::chrono::milliseconds d, std::stop_token stop);

    std::string token_;
    LineSink sink_;
    // What WB's answers told of its clock while this collector lived.
    WbApi::ClockWatch clock_;
};

}  // namespace hm
