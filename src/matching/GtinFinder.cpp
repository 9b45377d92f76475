#include "matching/GtinFinder.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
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

// A barcode or a GTIN is a dozen bytes or so: whole 8-byte words (the last one overlapping the one before)
// mixed by multiplication hash such a text in a fraction of the time of the library's byte-wise hash.
std::uint64_t HashText(std::string_view s) noexcept {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = kMul ^ s.size();
    const auto mix = [&](std::uint64_t word) {
        h = (h ^ word) * kMul;
        h ^= h >> 29;
    };
    if (s.size() >= 8) {
        std::uint64_t word;
        std::size_t i = 0;
        for (; i + 8 < s.size(); i += 8) {
            std::memcpy(&word, s.data() + i, 8);
            mix(word);
        }
        std::memcpy(&word, s.data() + s.size() - 8, 8);
        mix(word);
    } else {
        std::uint64_t word = 0;
        for (const char c : s)
            word = (word << 8) | static_cast<unsigned char>(c);
        mix(word);
    }
    // The finaliser of MurmurHash3: every input bit reaches the 32 bits the table keeps.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
}

// Open addressing over positions in vectors the merge owns. Each slot keeps 32 bits of its key's hash,
// so a probe rarely has to read a key, and nothing is allocated per key: at a million pairs the node
// allocations and pointer chasing of node-based maps took about half of the merge's time.
class SlotTable {
public:
    explicit SlotTable(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        Resize(capacity);
    }

    // The position stored under an equal key (`same` decides), or `candidate`, stored now.
    template <class Same>
    std::pair<std::uint32_t, bool> FindOrAdd(std::size_t hash, std::uint32_t candidate, Same same) {
        const auto tag = static_cast<std::uint32_t>(hash);
        for (std::size_t i = Home(tag);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.position == kNone) {
                slot = Slot{tag, candidate};
                if (++used_ * 2 > slots_.size()) Resize(slots_.size() * 2);
                return {candidate, true};
            }
            if (slot.tag == tag && same(slot.position)) return {slot.position, false};
        }
    }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t position = kNone;
    };

    // Fibonacci hashing spreads the tag over the table whatever its low bits look like.
    std::size_t Home(std::uint32_t tag) const noexcept {
        return static_cast<std::size_t>((tag * 0x9E3779B97F4A7C15ULL) >> shift_) & mask_;
    }

    void Resize(std::size_t capacity) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
        mask_ = capacity - 1;
        shift_ = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1)
            --shift_;
        for (const Slot& slot : old) {
            if (slot.position == kNone) continue;
            std::size_t i = Home(slot.tag);
            while (slots_[i].position != kNone)
                i = (i + 1) & mask_;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0, used_ = 0;
    unsigned shift_ = 64;
};

// One (barcode, GTIN) pair during a merge. Every use of the pair's per-source entries is a maximum or
// an "any", so each entry is folded in as it arrives instead of being kept in a list.
// Its texts point into the caller's lists, which outlive the call; no key text is copied.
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

// The chain of a barcode or a GTIN, made on first sight; `text` reads a chain's key from its first pair.
template <class Text>
std::uint32_t ChainOf(SlotTable& table, std::vector<Chain>& chains, std::size_t hash, std::string_view key,
                      Text text) {
    const auto [position, created] = table.FindOrAdd(hash, static_cast<std::uint32_t>(chains.size()),
                                                     [&](std::uint32_t c) { return text(chains[c]) == key; });
    if (created) chains.emplace_back();
    return position;
}

// A row's place in the final order: the first 16 bytes of its barcode as two big-endian numbers, so the
// sort rarely has to reach the row itself. Only for plain ASCII texts of at most 16 bytes do the numbers
// order exactly as the ordinal comparison does; every other barcode is compared in full.
struct SortKey {
    std::uint64_t high = 0, low = 0;
    std::uint32_t row = 0;
    bool exact = false;
};

SortKey SortKeyOf(std::string_view barcode, std::uint32_t row) {
    SortKey key;
    key.row = row;
    key.exact = barcode.size() <= 16;
    for (std::size_t i = 0; i < 16; ++i) {
        const auto byte = i < barcode.size() ? static_cast<unsigned char>(barcode[i]) : 0u;
        if (byte >= 0x80) key.exact = false;
        std::uint64_t& half = i < 8 ? key.high : key.low;
        half = (half << 8) | byte;
    }
    return key;
}

void AppendNumber(std::string& out, std::int32_t n) {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, end);
}

// `confirmed` is scratch space that every row reuses.
FoundRow BuildRow(const Chain& group, const Index& index, std::vector<std::uint32_t>& confirmed) {
    FoundRow row;
    row.Barcode = std::string(index.pairs[group.head].barcode);
    std::int32_t best = 0;
    unsigned rowSources = 0;
    confirmed.clear();
    for (std::uint32_t i = group.head; i != kNone; i = index.pairs[i].nextOfBarcode) {
        const Acc& p = index.pairs[i];
        best = std::max(best, p.best);
        if (p.nmId != 0) row.NmId = p.nmId;
        if (p.passing == 0) {
            std::string& dropped = row.Dropped.emplace_back();
            dropped.reserve(p.gtin.size() + 14);
            dropped.append(p.gtin).append(" (");
            AppendNumber(dropped, p.best);
            dropped += ')';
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
    row.Options.reserve(confirmed.size());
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
    if (!shared.empty()) row.SharedNote = "GTIN делится с другими баркодами: " + Join(shared, "; ");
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
    SlotTable byPair(total), byBarcode(total / 2), byGtin(total / 2);

    for (std::size_t source = 0; source < kSourceCount; ++source) {
        for (const PairStat& s : *lists[source]) {
            // Each text is hashed once; a new pair reuses both hashes for the barcode and GTIN indexes.
            const std::size_t barcodeHash = HashText(s.Barcode);
            const std::size_t gtinHash = HashText(s.Gtin);
            const std::size_t pairHash =
                barcodeHash ^ (gtinHash + 0x9e3779b97f4a7c15ULL + (barcodeHash << 6) + (barcodeHash >> 2));
            const auto [position, created] = byPair.FindOrAdd(
                pairHash, static_cast<std::uint32_t>(index.pairs.size()), [&](std::uint32_t j) {
                    return index.pairs[j].barcode == s.Barcode && index.pairs[j].gtin == s.Gtin;
                });
            if (created) {
                Acc& added = index.pairs.emplace_back();
                added.barcode = s.Barcode;
                added.gtin = s.Gtin;
                added.gtinGroup = ChainOf(byGtin, index.gtins, gtinHash, s.Gtin,
                                          [&](const Chain& c) { return index.pairs[c.head].gtin; });
                // Keys are unique, so each barcode joins a GTIN's chain once, in the order met.
                index.gtins[added.gtinGroup].Append(position, index.pairs, &Acc::nextOfGtin);
                const std::uint32_t barcode =
                    ChainOf(byBarcode, index.barcodes, barcodeHash, s.Barcode,
                            [&](const Chain& c) { return index.pairs[c.head].barcode; });
                index.barcodes[barcode].Append(position, index.pairs, &Acc::nextOfBarcode);
            }
            Acc& p = index.pairs[position];
            p.best = std::max(p.best, s.KizCount);
            if (s.KizCount > kConfirmedAbove) p.passing |= static_cast<std::uint8_t>(1u << source);
            if (CompareOrdinal(s.LastSeen, p.fresh) > 0) p.fresh = s.LastSeen;
            if (p.nmId == 0) p.nmId = s.NmId;
        }
    }

    // The rows are built straight into barcode order, each moved once; a node of the sort is a small key
    // that rarely has to reach the barcode itself.
    std::vector<SortKey> order;
    order.reserve(index.barcodes.size());
    for (std::uint32_t i = 0; i < index.barcodes.size(); ++i)
        order.push_back(SortKeyOf(index.pairs[index.barcodes[i].head].barcode, i));
    const auto barcodeOf = [&](const SortKey& k) { return index.pairs[index.barcodes[k.row].head].barcode; };
    std::sort(order.begin(), order.end(), [&](const SortKey& a, const SortKey& b) {
        if (a.exact && b.exact && (a.high != b.high || a.low != b.low))
            return a.high != b.high ? a.high < b.high : a.low < b.low;
        return CompareOrdinal(barcodeOf(a), barcodeOf(b)) < 0;
    });

    std::vector<FoundRow> rows;
    rows.reserve(order.size());
    std::vector<std::uint32_t> confirmed;
    // The shared-GTIN lines reach the sink in the order the barcodes were first met, as if each row had
    // been built in that order.
    std::vector<std::pair<std::uint32_t, std::string>> notes;
    for (const SortKey& key : order) {
        const FoundRow& row = rows.emplace_back(BuildRow(index.barcodes[key.row], index, confirmed));
        if (sink && !row.SharedNote.empty())
            notes.emplace_back(key.row, "  ⚠ баркод " + row.Barcode + ": " + row.SharedNote);
    }
    std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& note : notes)
        Emit(sink, note.second);
    return rows;
}

}  // namespace GtinFinder
}  // namespace hm
