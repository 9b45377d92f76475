/*
 * Implements a result row's change announcements and the values derived from its state. Each
 * setter stores the new value, then announces its own name and every derived property that reads
 * it (LinkHidden, RowBrush, Tip), so listeners re-read those too. The scalar setters return early
 * on an equal value, while the shared lists announce on every set. Listeners are kept in a vector
 * and removed by the id their subscription returned.
 */
#include "matching/GtinRow.h"

#include <algorithm>
#include <utility>

namespace hm {

GtinRow::ListenerId GtinRow::SubscribePropertyChanged(Listener listener) {
    // Ids start at 1 and only grow, so an id is never handed out twice.
    const ListenerId id = nextListener_++;
    listeners_.push_back({id, std::move(listener)});
    return id;
}

void GtinRow::UnsubscribePropertyChanged(ListenerId id) {
    // An unknown or already removed id removes nothing.
    std::erase_if(listeners_, [id](const Subscription& s) { return s.id == id; });
}

void GtinRow::OnPropertyChanged(std::string_view property) {
    if (listeners_.empty()) return;
    // A listener may subscribe or unsubscribe while it is called; the round that started goes on with the
    // listeners it started with.
    const std::vector<Subscription> round = listeners_;
    for (const Subscription& s : round)
        if (s.fn) s.fn(*this, property);
}

void GtinRow::SetCheck(bool value) {
    // Ticking a row that cannot be ticked stores false; if it was already false, nothing is
    // raised.
    const bool stored = value && CanCheck();
    if (stored == check_) return;
    check_ = stored;
    OnPropertyChanged("Check");
}

void GtinRow::SetSelected(bool value) {
    if (value == selected_) return;
    selected_ = value;
    OnPropertyChanged("Selected");
    OnPropertyChanged("RowBrush");
    OnPropertyChanged("LinkHidden");
}

void GtinRow::SetSelectedOption(GtinOptionPtr option) {
    // Options are compared by pointer, so a different object with the same GTIN still counts as a
    // change.
    if (option == selectedOption_) return;
    selectedOption_ = std::move(option);
    OnPropertyChanged("SelectedOption");
    OnPropertyChanged("LinkHidden");
}

void GtinRow::SetLinkKey(std::string key) {
    if (key == linkKey_) return;
    linkKey_ = std::move(key);
    OnPropertyChanged("LinkKey");
    OnPropertyChanged("LinkHidden");
}

void GtinRow::SetSharedGtins(std::vector<std::string> gtins) {
    sharedGtins_ = std::move(gtins);
    OnPropertyChanged("SharedGtins");
    OnPropertyChanged("RowBrush");
    OnPropertyChanged("Tip");
}

void GtinRow::SetSharedWith(std::vector<std::string> barcodes) {
    sharedWith_ = std::move(barcodes);
    OnPropertyChanged("SharedWith");
}

void GtinRow::SetSharedWithCards(std::vector<std::string> cards) {
    sharedWithCards_ = std::move(cards);
    OnPropertyChanged("SharedWithCards");
}

std::string GtinRow::KeyGtin() const {
    if (selectedOption_) return selectedOption_->Gtin;
    return GtinText();
}

std::string GtinRow::GtinText() const {
    return Options.empty() ? std::string() : Options.front()->Gtin;
}

bool GtinRow::LinkHidden() const {
    // For example, a row that is selected, has the link key "X" and has chosen "Y" is hidden. With
    // no link key, it never is.
    return selected_ && !linkKey_.empty() && KeyGtin() != linkKey_;
}

std::string GtinRow::Tip() const {
    if (sharedGtins_.empty()) return Details;
    if (Details.empty()) return std::string(kSharedWarning);
    std::string tip = Details;
    tip += "\r\n";
    tip += kSharedWarning;
    return tip;
}

std::uint32_t GtinRow::RowBrush() const noexcept {
    // The checks run in order of priority: blue, then red, then yellow, then grey.
    if (selected_) return RowColor::Blue;
    if (Options.size() > 1 || (!Valid && Confirmations > 0)) return RowColor::Red;
    if (!sharedGtins_.empty()) return RowColor::Yellow;
    if (GtinInCard) return RowColor::Grey;
    return RowColor::Transparent;
}

bool GtinRow::ContainsGtin(std::string_view gtin) const noexcept {
    // An empty GTIN never matches, even when an option's GTIN is empty.
    if (gtin.empty()) return false;
    return std::any_of(Options.begin(), Options.end(),
                       [gtin](const GtinOptionPtr& o) { return o->Gtin == gtin; });
}

}  // namespace hm
