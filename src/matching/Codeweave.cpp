/*
 * Marks shared GTINs in two passes. The first pass maps each GTIN to the barcodes whose options
 * hold it, and each barcode to the card id of its first row. The second pass gives every row the
 * GTINs it shares, the other barcodes holding them, and those barcodes' cards. SelectLink
 * highlights rows by one key GTIN; a repeated click, or ClearLink, removes the highlights.
 */
#include "matching/Codeweave.h"

#include <unordered_set>
#include <utility>

namespace hm::Codeweave {

namespace {

// The barcodes that carry one GTIN, in the order they were first seen.
struct BarcodeSet {
    std::vector<std::string> ordered;
    std::unordered_set<std::string> seen;

    void Add(const std::string& barcode) {
        // Each barcode is added once, so several rows with the same barcode count as one holder of
        // a GTIN.
        if (seen.insert(barcode).second) ordered.push_back(barcode);
    }
};

void AddOnce(std::vector<std::string>& list, std::unordered_set<std::string>& seen, const std::string& s) {
    if (seen.insert(s).second) list.push_back(s);
}

}  // namespace

int MarkShared(std::span<const GtinRowPtr> rows) {
    BarcodeCards cardOf;
    std::unordered_map<std::string, BarcodeSet> barcodesOf;
    for (const GtinRowPtr& row : rows) {
        // Rows without a barcode add nothing to either table.
        if (row->Barcode.empty()) continue;
        // try_emplace keeps the card id of the first row seen for a barcode.
        cardOf.try_emplace(row->Barcode, row->NmId);
        for (const GtinOptionPtr& option : row->Options)
            if (!option->Gtin.empty()) barcodesOf[option->Gtin].Add(row->Barcode);
    }

    int marked = 0;
    for (const GtinRowPtr& row : rows) {
        std::vector<std::string> shared, others;
        std::unordered_set<std::string> sharedSeen, othersSeen;
        for (const GtinOptionPtr& option : row->Options) {
            if (option->Gtin.empty()) continue;
            const auto it = barcodesOf.find(option->Gtin);
            // A GTIN is shared only when at least two distinct barcodes hold it. If G is held by X
            // and Y, row X gets shared [G] and others [Y].
            if (it == barcodesOf.end() || it->second.ordered.size() < 2) continue;
            AddOnce(shared, sharedSeen, option->Gtin);
            for (const std::string& barcode : it->second.ordered)
                if (barcode != row->Barcode) AddOnce(others, othersSeen, barcode);
        }
        std::vector<std::string> cards = CardsOf(others, row->NmId, cardOf);
        const bool isShared = !shared.empty();
        row->SetSharedGtins(std::move(shared));
        row->SetSharedWith(std::move(others));
        row->SetSharedWithCards(std::move(cards));
        if (isShared) {
            ++marked;
            // A marked row keeps its tick only when its KeepsTick says so.
            if (!row->KeepsTick()) row->SetCheck(false);
        }
    }
    return marked;
}

std::vector<std::string> CardsOf(const std::vector<std::string>& barcodes, const std::string& ownCard,
                                 const BarcodeCards& cardOf) {
    std::vector<std::string> cards;
    if (ownCard.empty()) return cards;
    std::unordered_set<std::string> seen;
    for (const std::string& barcode : barcodes) {
        const auto it = cardOf.find(barcode);
        // Barcodes with no known card, with an empty card id, or with the row's own card are left
        // out.
        if (it == cardOf.end() || it->second.empty() || it->second == ownCard) continue;
        AddOnce(cards, seen, it->second);
    }
    return cards;
}

int SelectLink(std::span<const GtinRowPtr> rows, const GtinRow& clicked) {
    const std::string key = clicked.KeyGtin();
    // A second click on a highlighted row clears the highlight instead of redrawing it.
    if (key.empty() || clicked.Selected()) {
        ClearLink(rows);
        return 0;
    }
    int highlighted = 0;
    for (const GtinRowPtr& row : rows) {
        const bool hit = row->ContainsGtin(key);
        row->SetSelected(hit);
        // The link key is set on hits and emptied on every other row, so stale keys from an
        // earlier click are removed.
        row->SetLinkKey(hit ? key : std::string());
        if (hit) ++highlighted;
    }
    return highlighted;
}

void ClearLink(std::span<const GtinRowPtr> rows) {
    for (const GtinRowPtr& row : rows) {
        // Setters are called only where the state differs from the target.
        if (row->Selected()) row->SetSelected(false);
        if (!row->LinkKey().empty()) row->SetLinkKey(std::string());
    }
}

}  // namespace hm::Codeweave
