#pragma once
// Shared-GTIN marks and highlight links over the rows of the result grid. A GTIN belongs to one size of
// one product, so one that turns up among the options of two barcodes is a warning sign the user must
// look at. Every change goes through the rows' notifying setters, so the grid redraws what changed.
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "matching/GtinRow.h"

namespace hm::Codeweave {

using BarcodeCards = std::unordered_map<std::string, std::string>;

// Marks every row with the GTINs it shares with other barcodes (empty lists clear earlier marks) and
// unticks the marked rows the user has not confirmed. Returns the number of marked rows.
int MarkShared(std::span<const GtinRowPtr> rows);

// The card ids of the barcodes, without the row's own card, each once in order of first appearance;
// empty when the row has no card id.
std::vector<std::string> CardsOf(const std::vector<std::string>& barcodes, const std::string& ownCard,
                                 const BarcodeCards& cardOf);

// Highlights every row holding the clicked row's key GTIN among any of its options and returns their
// number. A click on a highlighted row, or on one without options, clears every highlight and gives 0.
int SelectLink(std::span<const GtinRowPtr> rows, const GtinRow& clicked);

void ClearLink(std::span<const GtinRowPtr> rows);

}  // namespace hm::Codeweave
