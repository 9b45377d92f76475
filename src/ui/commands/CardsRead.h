#pragma once
// All cards of a cabinet with their index by barcode, read and built together off the UI thread. Cards
// that cannot be indexed give a failure and no result, so a window that keeps both never holds a
// snapshot beside another snapshot's index.
#include <string>
#include <vector>

#include "common/Json.h"
#include "marketplace/WbApi.h"
#include "matching/CardIndex.h"

namespace hm::ui {

struct CardsRead {
    std::vector<Json> cards;
    CardIndex::Map index;
};

// Blocks: for a background step. The progress hears the number of cards read after every page.
inline CardsRead ReadAndIndexCards(const std::string& token, const WbApi::CardsProgress& progress = {}) {
    CardsRead read;
    read.cards = WbApi::Cards(token, progress);
    read.index = CardIndex::Build(read.cards);
    return read;
}

}  // namespace hm::ui
