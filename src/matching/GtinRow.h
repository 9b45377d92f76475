#pragma once
// One row of the result grid: a barcode, its GTIN options, the user's tick and choice, and the marks the
// shared-GTIN logic puts on it. The row announces each change by property name; the window redraws
// cells, recounts the ticks and re-saves the find result from those announcements.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "matching/GtinOption.h"

namespace hm {

// Row backgrounds as 32-bit ARGB. The core has no toolkit; the window turns these into its brushes.
namespace RowColor {
inline constexpr std::uint32_t Transparent = 0x00FFFFFFu;
inline constexpr std::uint32_t Blue = 0xFFCCE0FFu;    // highlighted by a GTIN link
inline constexpr std::uint32_t Red = 0xFFFFD5D5u;     // a choice to make, or evidence below the threshold
inline constexpr std::uint32_t Yellow = 0xFFFFF2B0u;  // another barcode carries the GTIN too
inline constexpr std::uint32_t Grey = 0xFFE6E6E6u;    // the card size already has a GTIN
}  // namespace RowColor

class GtinRow {
public:
    using Listener = std::function<void(GtinRow& row, std::string_view property)>;
    using ListenerId = std::uint64_t;

    static constexpr std::string_view kLinkHiddenTip =
        "Этот же GTIN найден ещё на другом ШК, но в этой строке он не выбран — лежит в списке другим "
        "вариантом. Проверьте, какому размеру принадлежит код.";
    static constexpr std::string_view kSharedWarning =
        "⚠ этот GTIN найден ещё на одном ШК — проверьте, какому размеру он принадлежит";

    GtinRow() = default;
    // Listeners hold on to the row they subscribed to, so a row stays where it was made.
    GtinRow(const GtinRow&) = delete;
    GtinRow& operator=(const GtinRow&) = delete;

    // Filled before the row is shown; changing them raises nothing.
    std::string Barcode;
    std::string Name;
    std::string Size;
    std::string NmId;
    std::vector<GtinOptionPtr> Options;  // rank order
    std::string Details;
    std::int32_t Confirmations = 0;
    bool Valid = false;
    bool GtinInCard = false;
    bool CheckedByUser = false;

    // Listeners are called synchronously, in the order they subscribed, on the thread that changed the row.
    ListenerId SubscribePropertyChanged(Listener listener);
    void UnsubscribePropertyChanged(ListenerId id);
    // Raises one notification with the name when anybody listens.
    void OnPropertyChanged(std::string_view property);

    bool Check() const noexcept { return check_; }
    // Keeps true only while the row can be ticked.
    void SetCheck(bool value);

    bool Selected() const noexcept { return selected_; }
    void SetSelected(bool value);

    const GtinOptionPtr& SelectedOption() const noexcept { return selectedOption_; }
    void SetSelectedOption(GtinOptionPtr option);

    const std::string& LinkKey() const noexcept { return linkKey_; }
    void SetLinkKey(std::string key);

    const std::vector<std::string>& SharedGtins() const noexcept { return sharedGtins_; }
    // The three shared-GTIN lists notify on every set, also of an equal list.
    void SetSharedGtins(std::vector<std::string> gtins);
    const std::vector<std::string>& SharedWith() const noexcept { return sharedWith_; }
    void SetSharedWith(std::vector<std::string> barcodes);
    const std::vector<std::string>& SharedWithCards() const noexcept { return sharedWithCards_; }
    void SetSharedWithCards(std::vector<std::string> cards);

    // The chosen option's GTIN, else the first option's, else empty.
    std::string KeyGtin() const;
    std::string GtinText() const;
    bool Multi() const noexcept { return Options.size() > 1; }
    bool CanCheck() const noexcept { return !Options.empty() && !GtinInCard; }
    // Several GTINs, or one that other barcodes carry: the user ticks the row only by confirming its GTIN,
    // never in passing or in bulk.
    bool NeedsConfirmation() const noexcept { return Options.size() > 1 || !sharedGtins_.empty(); }
    // What Find and "Отметить все" may tick with no question asked.
    bool TicksUnasked() const noexcept { return Valid && CanCheck() && !NeedsConfirmation(); }
    // What the automatic unticking (a restored result, the shared-GTIN marks) leaves ticked: the user's own
    // confirmation outweighs a reason to ask.
    bool KeepsTick() const noexcept { return CheckedByUser || !NeedsConfirmation(); }
    // Ticked, and a row the tick counter and the add command count.
    bool Ticked() const noexcept { return check_ && Valid && CanCheck(); }
    // Highlighted for a GTIN that is only one of the row's non-chosen options.
    bool LinkHidden() const;
    std::string Tip() const;
    std::uint32_t RowBrush() const noexcept;

    bool ContainsGtin(std::string_view gtin) const noexcept;

private:
    struct Subscription {
        ListenerId id;
        Listener fn;
    };

    std::vector<Subscription> listeners_;
    ListenerId nextListener_ = 1;

    bool check_ = false;
    bool selected_ = false;
    GtinOptionPtr selectedOption_;
    std::string linkKey_;
    std::vector<std::string> sharedGtins_;
    std::vector<std::string> sharedWith_;
    std::vector<std::string> sharedWithCards_;
};

using GtinRowPtr = std::shared_ptr<GtinRow>;
using GtinRowList = std::vector<GtinRowPtr>;

}  // namespace hm
