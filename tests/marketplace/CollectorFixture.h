#pragma once
// The collector against the stand-in's orders API, in virtual time, writing into a real database file.
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "marketplace/HmCollector.h"
#include "marketplace/MarketplaceFixture.h"
#include "storage/HmDb.h"

namespace hm {

inline void PrintTo(const MetkaRow& r, std::ostream* os) {
    const auto text = [](const std::optional<std::string>& v) {
        return v ? '"' + *v + '"' : std::string("-");
    };
    const auto number = [](const std::optional<std::int64_t>& v) {
        return v ? std::to_string(*v) : std::string("-");
    };
    *os << "{" << r.Metka << " " << text(r.Kiz) << " " << number(r.OrderId) << " " << text(r.Rid) << " "
        << number(r.NmId) << " " << text(r.Sku) << " " << text(r.Article) << " " << text(r.CreatedAt) << " "
        << text(r.SupStatus) << " " << text(r.WbStatus) << "}";
}

}  // namespace hm

namespace hm::test {

// A marking code in the short form the database keeps, told apart by its serial.
inline std::string Kiz(std::string_view serial) {
    return "0104607001234562"
           "21" +
           std::string(serial);
}

// A page of the orders API: the orders (a JSON array) and, when given, the cursor's JSON text.
inline std::string Page(const std::string& orders, std::optional<std::string> next = std::nullopt) {
    return R"({"orders":)" + orders + (next ? R"(,"next":)" + *next : "") + "}";
}

class CollectorTest : public MarketplaceTest {
protected:
    // Time stamps of the archive and the feed are taken from the clock; a date of the test's choosing.
    void SetToday(std::chrono::sys_days day, std::chrono::seconds timeOfDay = std::chrono::hours(12)) {
        clock->Advance(day + timeOfDay - clock->Now());
        start = clock->Now();
    }

    std::vector<MetkaRow> Rows(std::string_view table) const {
        SQLite::Database read(dbPath, SQLite::OPEN_READONLY);
        SQLite::Statement q(read,
                            "SELECT metka, kiz, order_id, rid, nm_id, sku, article, created_at, sup_status, "
                            "wb_status FROM " +
                                std::string(table) + " ORDER BY metka");
        const auto text = [&](int i) {
            return q.getColumn(i).isNull() ? std::nullopt
                                           : std::optional<std::string>(q.getColumn(i).getString());
        };
        const auto number = [&](int i) {
            return q.getColumn(i).isNull() ? std::nullopt
                                           : std::optional<std::int64_t>(q.getColumn(i).getInt64());
        };
        std::vector<MetkaRow> rows;
        while (q.executeStep())
            rows.emplace_back(q.getColumn(0).getInt64(), text(1), number(2), text(3), number(4), text(5),
                              text(6), text(7), text(8), text(9));
        return rows;
    }

    std::vector<std::int64_t> Metkas(std::string_view table) const {
        std::vector<std::int64_t> out;
        for (const MetkaRow& row : Rows(table))
            out.push_back(row.Metka);
        return out;
    }

    static MetkaRow Known(std::int64_t metka) {
        return MetkaRow(metka, Kiz("known"), 1, "rid-known", 2, "sku-known", "art-known",
                        "2024-01-01T00:00:00Z", "complete", "sold");
    }

    std::string dbPath = (dir.path() / "cab" / "fbs_kiz.db").string();
    HmDb::Connection db = HmDb::Open(dbPath);
    std::vector<std::string> lines;
    HmCollector collector{std::string(kToken), [this](std::string_view line) { lines.emplace_back(line); }};
};

}  // namespace hm::test
