#include "matching/GtinFinder.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/Text.h"
#include "storage/KizDb.h"

namespace hm {

namespace {

// A pair is confirmed when one source alone has more than this many distinct codes.
constexpr std::int32_t kConfirmedAbove = 2;
constexpr std::uint32_t kNone = UINT32_MAX;

// The sources in the order they are added; a pair's passing sources are kept as one bit each.
constexpr const char* kSourceNames[] = {kSourceExcise, kSourceFeed, kSourceArchive};
constexpr std::size_t kSourceCount = std::size(kSourceNames);

// The ", "-joined names of every set of sources, in ordinal order.
const std::vector<std::string>& SourceTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out(std::size_t{1} << kSourceCount);
        for (std::size_t mask = 0; mask < out.size(); ++mask) {
            std::vector<std::string_view> names;
            for (std::size_t i = 0; i < kSourceCount; ++i)
                if (mask & (std::size_t{1} << i)) names.push_back(kSourceNames[i]);
            std::sort(names.begin(), names.end(),
                      [](std::string_view a, std::string_view b) { return CompareOrdinal(a, b) < 0; });
            out[mask] = Join(names, ", ");
        }
        return out;
    }();
    return texts;
}

// Keys point into the caller's lists, which outlive every call; no key text is copied.
using PairKey = std::pair<std::string_view, std::string_view>;

struct PairKeyHash {
    std::size_t operator()(const PairKey& k) const noexcept {
        const std::size_t a = std::hash<std::string_view>{}(k.first);
        const std::size_t b = std::hash<std::string_view>{}(k.second);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

// One (barcode, GTIN) pair during a merge. Every use of the pair's per-source entries is a maximum or
// an "any", so each entry is folded in as it arrives instead of being kept in a list.
struct Acc {
    std::string_view barcode, gtin;
    std::string_view fresh;       // greatest LastSeen over all its sources
    std::int64_t nmId = 0;        // first non-zero card id in source order
    std::int32_t best = 0;        // highest per-source count
    std::uint8_t passing = 0;     // one bit per source whose count is above the threshold
    std::uint32_t gtinGroup = 0;  // the GTIN's entry in the GTIN index
    std::uint32_t nextOfBarcode = kNone, nextOfGtin = kNone;
};

// A chain of pairs in creation order, threaded through the pairs themselves.
struct Chain {
    std::uint32_t head = kNone, tail = kNone, size = 0;

    void Append(std::uint32_t i, std::vector<Acc>& accs, std::uint32_t Acc::*next) {
        if (tail == kNone)
            head = i;
        else
            accs[tail].*next = i;
        tail = i;
        ++size;
    }
};

struct Index {
    std::vector<Acc> pairs;
    std::vector<Chain> barcodes;  // in order of first appearance
    std::vector<Chain> gtins;
};

// The chain of a barcode or a GTIN, made on first sight.
std::uint32_t ChainOf(std::unordered_map<std::string_view, std::uint32_t>& byKey, std::vector<Chain>& chains,
                      std::string_view key) {
    const auto [it, created] = byKey.try_emplace(key, static_cast<std::uint32_t>(chains.size()));
    if (created) chains.emplace_back();
    return it->second;
}

FoundRow BuildRow(const Chain& group, const Index& index, const LineSink& sink) {
    FoundRow row;
    row.Barcode = std::string(index.pairs[group.head].barcode);
    std::int32_t best = 0;
    unsigned rowSources = 0;
    std::vector<std::uint32_t> confirmed;
    for (std::uint32_t i = group.head; i != kNone; i = index.pairs[i].nextOfBarcode) {
        const Acc& p = index.pairs[i];
        best = std::max(best, p.best);
        if (p.nmId != 0) row.NmId = p.nmId;
        if (p.passing == 0) {
            row.Dropped.push_back(std::string(p.gtin) + " (" + std::to_string(p.best) + ")");
            continue;
        }
        confirmed.push_back(i);
        rowSources |= p.passing;
    }
    if (confirmed.empty()) {
        row.Confirmations = best;
        return row;
    }

    std::sort(confirmed.begin(), confirmed.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Acc& x = index.pairs[a];
        const Acc& y = index.pairs[b];
        if (x.best != y.best) return x.best > y.best;
        return CompareOrdinal(x.gtin, y.gtin) < 0;
    });
    const std::vector<std::string>& texts = SourceTexts();
    std::string_view fresh;
    std::vector<std::string> shared;
    for (const std::uint32_t i : confirmed) {
        const Acc& p = index.pairs[i];
        GtinStat option;
        option.Gtin = std::string(p.gtin);
        option.Confirm = p.best;
        option.Sources = texts[p.passing];
        option.Fresh = std::string(p.fresh);
        row.Options.push_back(std::move(option));
        if (CompareOrdinal(p.fresh, fresh) > 0) fresh = p.fresh;

        const Chain& carriers = index.gtins[p.gtinGroup];
        if (carriers.size < 2) continue;
        std::vector<std::string_view> others;
        for (std::uint32_t j = carriers.head; j != kNone; j = index.pairs[j].nextOfGtin)
            if (index.pairs[j].barcode != p.barcode) others.push_back(index.pairs[j].barcode);
        shared.push_back(row.Options.back().Gtin + " → " + Join(others, ","));
    }
    row.Confirmations = row.Options.front().Confirm;
    row.Sources = texts[rowSources];
    row.Fresh = std::string(fresh);
    if (!shared.empty()) {
        row.SharedNote = "GTIN делится с другими баркодами: " + Join(shared, "; ");
        Emit(sink, "  ⚠ баркод " + row.Barcode + ": " + row.SharedNote);
    }
    return row;
}

}  // namespace

std::string FoundRow::GtinText() const {
    std::vector<std::string_view> gtins;
    gtins.reserve(Options.size());
    for (const GtinStat& o : Options)
        gtins.push_back(o.Gtin);
    return Join(gtins, ", ");
}

std::string FoundRow::Details() const {
    std::vector<std::string> lines;
    if (!Options.empty()) {
        std::vector<std::string> confirmations;
        for (const GtinStat& o : Options)
            confirmations.push_back(o.Gtin + " — " + std::to_string(o.Confirm) + " (" + o.Sources + ")");
        lines.push_back("Подтверждения: " + Join(confirmations, "; "));
    }
    if (!Fresh.empty()) lines.push_back("Свежесть данных: " + Fresh);
    if (!Dropped.empty()) lines.push_back("Отсеяны (мало данных): " + Join(Dropped, ", "));
    if (!SharedNote.empty()) lines.push_back("⚠ " + SharedNote);
    return Join(lines, "\r\n");
}

namespace GtinFinder {

std::vector<PairStat> FromExcise(const std::vector<ExciseRow>& rows) {
    struct Acc {
        std::string_view barcode;
        std::string gtin;
        std::unordered_set<std::string_view> codes;  // the rows' own texts, compared exactly
        std::int64_t nmId = 0;
    };
    std::vector<Acc> order;
    // A kept barcode is 13 ASCII digits and a GTIN 14, so the two written back to back are a key.
    std::unordered_map<std::string, std::size_t> byKey;
    for (const ExciseRow& r : rows) {
        const std::string_view barcode = TrimView(r.Barcode);
        if (barcode.empty()) continue;
        std::optional<std::string> gtin = KizDb::GtinFrom(r.ExciseShort);
        if (!gtin || !KizDb::BarcodeOk(barcode)) continue;
        const auto [it, created] = byKey.try_emplace(std::string(barcode) + *gtin, order.size());
        if (created) order.push_back(Acc{barcode, std::move(*gtin), {}, 0});
        Acc& acc = order[it->second];
        acc.codes.insert(r.ExciseShort);
        if (r.NmId != 0) acc.nmId = r.NmId;
    }

    std::vector<PairStat> pairs;
    pairs.reserve(order.size());
    for (Acc& acc : order) {
        PairStat p;
        p.Barcode = std::string(acc.barcode);
        p.Gtin = std::move(acc.gtin);
        p.KizCount = static_cast<std::int32_t>(acc.codes.size());
        p.NmId = acc.nmId;
        pairs.push_back(std::move(p));
    }
    return pairs;
}

std::vector<FoundRow> Merge(const std::vector<PairStat>& excise, const std::vector<PairStat>& feed,
                            const std::vector<PairStat>& archive, const LineSink& sink) {
    const std::vector<PairStat>* lists[kSourceCount] = {&excise, &feed, &archive};
    const std::size_t total = excise.size() + feed.size() + archive.size();
    Index index;
    index.pairs.reserve(total);
    std::unordered_map<PairKey, std::uint32_t, PairKeyHash> byPair;
    std::unordered_map<std::string_view, std::uint32_t> byBarcode, byGtin;
    byPair.reserve(total);
    byBarcode.reserve(total);
    byGtin.reserve(total);

    for (std::size_t source = 0; source < kSourceCount; ++source) {
        for (const PairStat& s : *lists[source]) {
            const auto [it, created] = byPair.try_emplace(PairKey{s.Barcode, s.Gtin},
                                                          static_cast<std::uint32_t>(index.pairs.size()));
            if (created) {
                const auto i = static_cast<std::uint32_t>(index.pairs.size());
                Acc& added = index.pairs.emplace_back();
                added.barcode = s.Barcode;
                added.gtin = s.Gtin;
                added.gtinGroup = ChainOf(byGtin, index.gtins, s.Gtin);
                // Keys are unique, so each barcode joins a GTIN's chain once, in the order met.
                index.gtins[added.gtinGroup].Append(i, index.pairs, &Acc::nextOfGtin);
                index.barcodes[ChainOf(byBarcode, index.barcodes, s.Barcode)].Append(i, index.pairs,
                                                                                     &Acc::nextOfBarcode);
            }
            Acc& p = index.pairs[it->second];
            p.best = std::max(p.best, s.KizCount);
            if (s.KizCount > kConfirmedAbove) p.passing |= static_cast<std::uint8_t>(1u << source);
            if (CompareOrdinal(s.LastSeen, p.fresh) > 0) p.fresh = s.LastSeen;
            if (p.nmId == 0) p.nmId = s.NmId;
        }
    }

    std::vector<FoundRow> built;
    built.reserve(index.barcodes.size());
    for (const Chain& group : index.barcodes)
        built.push_back(BuildRow(group, index, sink));
    // Sorting positions and moving each row once is cheaper than sorting the rows themselves.
    std::vector<std::uint32_t> order(built.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return CompareOrdinal(built[a].Barcode, built[b].Barcode) < 0;
    });
    std::vector<FoundRow> rows;
    rows.reserve(built.size());
    for (const std::uint32_t i : order)
        rows.push_back(std::move(built[i]));
    return rows;
}

}  // namespace GtinFinder
}  // namespace hm
