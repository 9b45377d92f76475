/*
 * Holds one collected order mark, where Metka is the only field that cannot be absent.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace hm {

// One collected order mark, filled whole by its constructor. Equality compares all ten fields.
struct MetkaRow {
    // Every optional argument is taken by value and moved into its field, so a caller passing a
    // temporary string gives up its buffer instead of copying it.
    MetkaRow(std::int64_t metka, std::optional<std::string> kiz, std::optional<std::int64_t> orderId,
             std::optional<std::string> rid, std::optional<std::int64_t> nmId, std::optional<std::string> sku,
             std::optional<std::string> article, std::optional<std::string> createdAt,
             std::optional<std::string> supStatus, std::optional<std::string> wbStatus)
        : Metka(metka),
          Kiz(std::move(kiz)),
          OrderId(orderId),
          Rid(std::move(rid)),
          NmId(nmId),
          Sku(std::move(sku)),
          Article(std::move(article)),
          CreatedAt(std::move(createdAt)),
          SupStatus(std::move(supStatus)),
          WbStatus(std::move(wbStatus)) {}

    std::int64_t Metka;
    std::optional<std::string> Kiz;
    std::optional<std::int64_t> OrderId;
    std::optional<std::string> Rid;
    std::optional<std::int64_t> NmId;
    std::optional<std::string> Sku;
    std::optional<std::string> Article;
    std::optional<std::string> CreatedAt;
    std::optional<std::string> SupStatus;
    std::optional<std::string> WbStatus;

    // The defaulted comparison treats two absent values as equal, but an absent text and a present
    // empty text as different, so an empty column and a NULL one do not match.
    bool operator==(const MetkaRow&) const = default;
};

}  // namespace hm
