/*
 * Tests GtinRow, the per-barcode row model that holds GTIN options, a guarded tick and view
 * properties derived from selection, link key and shared GTINs. Setters raise property-changed
 * notifications, by name, to listeners in subscription order. Recorder captures those names so
 * each test can assert exactly which derived properties a setter announces, and in what order.
 * Further cases fix the tick rules, the colour rules for RowBrush and the text of Tip.
 */
#include "matching/GtinRow.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace hm {
namespace {

// Records every notification a row raises, in order.
struct Recorder {
    std::vector<std::string> names;
    // The listener captures this and is never unsubscribed, so a Recorder must stay where it was
    // built while its row can still notify.
    explicit Recorder(GtinRow& row) {
        row.SubscribePropertyChanged([this](GtinRow&, std::string_view p) { names.emplace_back(p); });
    }
    // Returns and clears the names, so each assertion sees only what was raised since the previous
    // Take.
    std::vector<std::string> Take() { return std::exchange(names, {}); }
};

using Names = std::vector<std::string>;

// Appends one option per GTIN, each with 5 confirmations and the feed as its source.
void AddOptions(GtinRow& row, const std::vector<std::string>& gtins) {
    for (const std::string& g : gtins)
        row.Options.push_back(MakeOption(g, 5, "лента"));
}

// SetCheck(true) is refused silently when there are no options or the GTIN is already in the card.
// Otherwise "Check" is raised only when the value actually changes.
TEST(GtinRow, CheckKeepsTrueOnlyWhileTheRowCanBeTicked) {
    // Without options, or with a GTIN already in the card, a tick never holds and nothing is raised.
    for (const bool inCard : {false, true}) {
        GtinRow blocked;
        if (inCard) AddOptions(blocked, {"04600000000011"});
        blocked.GtinInCard = inCard;
        Recorder rec(blocked);
        blocked.SetCheck(true);
        EXPECT_FALSE(blocked.Check()) << inCard;
        EXPECT_TRUE(rec.Take().empty()) << inCard;
    }

    GtinRow row;
    AddOptions(row, {"04600000000011"});
    Recorder r(row);
    row.SetCheck(false);
    EXPECT_TRUE(r.Take().empty());
    row.SetCheck(true);
    EXPECT_TRUE(row.Check());
    EXPECT_EQ(r.Take(), Names{"Check"});
    row.SetCheck(true);
    EXPECT_TRUE(r.Take().empty());
    row.SetCheck(false);
    EXPECT_EQ(r.Take(), Names{"Check"});
}

// The rules the automatic ticks follow: what may be ticked unasked, what an automatic untick spares, and
// which tick the counter and the add command count.
TEST(GtinRow, TickRulesOfOneRow) {
    const std::vector<std::string> gtins{"04600000000011", "04600000000028"};
    // The outcome columns are TicksUnasked, KeepsTick, and whether Ticked holds after
    // SetCheck(true); Ticked is false in every case before that call.
    struct Case {
        const char* what;
        std::size_t options;
        bool valid, inCard, shared, byUser;
        bool unasked, keeps, ticked;
    };
    // A tick is made unasked only for exactly one valid option that is not in the card and not
    // shared. An automatic untick spares rows with two options or a shared GTIN only when the user
    // ticked them. Ticked additionally needs the row to be valid.
    const Case cases[] = {
        {"one confirmed GTIN", 1, true, false, false, false, true, true, true},
        {"one GTIN, not valid", 1, false, false, false, false, false, true, false},
        {"GTIN in the card", 1, true, true, false, false, false, true, false},
        {"no options", 0, false, false, false, false, false, true, false},
        {"two GTINs", 2, true, false, false, false, false, false, true},
        {"two GTINs, the user's choice", 2, true, false, false, true, false, true, true},
        {"shared GTIN", 1, true, false, true, false, false, false, true},
        {"shared GTIN, the user's choice", 1, true, false, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        GtinRow row;
        AddOptions(row, {gtins.begin(), gtins.begin() + static_cast<std::ptrdiff_t>(c.options)});
        row.Valid = c.valid;
        row.GtinInCard = c.inCard;
        row.CheckedByUser = c.byUser;
        // Shares the first GTIN, which is always among the row's options here.
        if (c.shared) row.SetSharedGtins({gtins.front()});
        EXPECT_EQ(row.TicksUnasked(), c.unasked) << c.what;
        EXPECT_EQ(row.KeepsTick(), c.keeps) << c.what;
        EXPECT_FALSE(row.Ticked()) << c.what;
        row.SetCheck(true);
        EXPECT_EQ(row.Ticked(), c.ticked) << c.what;
    }
}

TEST(GtinRow, SettersRaiseTheirNamesInOrderAndOnlyOnChange) {
    GtinRow row;
    AddOptions(row, {"04600000000011", "04600000000028"});
    Recorder rec(row);

    // Each setter raises its own name, then the derived properties it affects: Selected adds
    // RowBrush and LinkHidden, SelectedOption and LinkKey add LinkHidden, and SharedGtins adds
    // RowBrush and Tip.
    row.SetSelected(true);
    EXPECT_EQ(rec.Take(), (Names{"Selected", "RowBrush", "LinkHidden"}));
    row.SetSelected(true);
    EXPECT_TRUE(rec.Take().empty());

    row.SetSelectedOption(row.Options[1]);
    EXPECT_EQ(rec.Take(), (Names{"SelectedOption", "LinkHidden"}));
    row.SetSelectedOption(row.Options[1]);
    EXPECT_TRUE(rec.Take().empty());
    // Another object with the same GTIN is a different option.
    row.SetSelectedOption(MakeOption("04600000000028", 5, "лента"));
    EXPECT_EQ(rec.Take(), (Names{"SelectedOption", "LinkHidden"}));
    row.SetSelectedOption(nullptr);
    EXPECT_EQ(rec.Take(), (Names{"SelectedOption", "LinkHidden"}));

    row.SetLinkKey("04600000000011");
    EXPECT_EQ(rec.Take(), (Names{"LinkKey", "LinkHidden"}));
    row.SetLinkKey("04600000000011");
    EXPECT_TRUE(rec.Take().empty());

    const std::vector<std::string> shared{"04600000000011"};
    // Unlike the setters above, SharedGtins, SharedWith and SharedWithCards raise again even when
    // the value is unchanged.
    row.SetSharedGtins(shared);
    row.SetSharedGtins(shared);
    EXPECT_EQ(rec.Take(), (Names{"SharedGtins", "RowBrush", "Tip", "SharedGtins", "RowBrush", "Tip"}));
    row.SetSharedWith({});
    row.SetSharedWith({});
    EXPECT_EQ(rec.Take(), (Names{"SharedWith", "SharedWith"}));
    row.SetSharedWithCards({});
    EXPECT_EQ(rec.Take(), Names{"SharedWithCards"});
}

TEST(GtinRow, ListenersRunInSubscriptionOrderAndCanLeave) {
    GtinRow row;
    AddOptions(row, {"04600000000011"});
    std::string trace;
    GtinRow* seen = nullptr;
    const auto first = row.SubscribePropertyChanged([&](GtinRow& r, std::string_view) {
        trace += "1";
        seen = &r;
    });
    // The id is declared before subscribing so the lambda captures it by reference and sees the
    // assigned value by the time it runs.
    GtinRow::ListenerId second = 0;
    second = row.SubscribePropertyChanged([&](GtinRow& r, std::string_view) {
        trace += "2";
        r.UnsubscribePropertyChanged(second);  // leaving from inside a notification is safe
    });
    row.SubscribePropertyChanged([&](GtinRow&, std::string_view) { trace += "3"; });

    // Listener 2 removes itself during this call, yet listener 3 still runs; after listener 1 is
    // also removed, only 3 is left, giving "1233".
    row.SetCheck(true);
    EXPECT_EQ(trace, "123");
    EXPECT_EQ(seen, &row);
    row.UnsubscribePropertyChanged(first);
    row.SetCheck(false);
    EXPECT_EQ(trace, "1233");
}

// KeyGtin is the chosen option's GTIN, otherwise the first option's, and empty without options.
// GtinText does not follow the choice. LinkHidden holds only while the row is selected and the
// link key differs from KeyGtin.
TEST(GtinRow, KeyGtinAndLinkHiddenFollowTheChosenOption) {
    GtinRow row;
    EXPECT_EQ(row.KeyGtin(), "");
    EXPECT_EQ(row.GtinText(), "");
    AddOptions(row, {"04600000000011", "04600000000028"});
    EXPECT_EQ(row.KeyGtin(), "04600000000011");
    row.SetSelectedOption(row.Options[1]);
    EXPECT_EQ(row.KeyGtin(), "04600000000028");
    EXPECT_EQ(row.GtinText(), "04600000000011");

    row.SetSelected(true);
    row.SetLinkKey("04600000000028");
    EXPECT_FALSE(row.LinkHidden());
    row.SetSelectedOption(row.Options[0]);
    EXPECT_TRUE(row.LinkHidden());
    row.SetSelected(false);
    EXPECT_FALSE(row.LinkHidden());
}

// Matching is exact text: an empty query never matches, even against an option with an empty GTIN,
// and no padding is added or stripped.
TEST(GtinRow, ContainsGtinLooksAtEveryOption) {
    GtinRow row;
    EXPECT_FALSE(row.ContainsGtin(""));
    AddOptions(row, {"04600000000011", "04600000000028", ""});
    EXPECT_TRUE(row.ContainsGtin("04600000000028"));
    EXPECT_FALSE(row.ContainsGtin(""));
    EXPECT_FALSE(row.ContainsGtin("4600000000028"));
}

// Tip is Details plus the shared warning on a new CRLF line, or the warning alone when Details is
// empty.
TEST(GtinRow, TipAddsTheSharedWarning) {
    GtinRow row;
    row.Details = "лента: 5";
    EXPECT_EQ(row.Tip(), "лента: 5");
    row.SetSharedGtins({"04600000000011"});
    EXPECT_EQ(row.Tip(),
              "лента: 5\r\n⚠ этот GTIN найден ещё на одном ШК — проверьте, какому размеру он принадлежит");
    row.Details.clear();
    EXPECT_EQ(row.Tip(), "⚠ этот GTIN найден ещё на одном ШК — проверьте, какому размеру он принадлежит");
}

struct BrushCase {
    const char* what;
    int options;
    bool valid;
    int confirmations;
    bool shared;
    bool inCard;
    bool selected;
    std::uint32_t expected;
};

class RowBrushTest : public ::testing::TestWithParam<BrushCase> {};

// The rules are tried in a fixed order and the first hit decides. Selection gives Blue. More than
// one option, or some confirmations but fewer than needed, gives Red, even when the row is shared
// or in the card. A shared GTIN gives Yellow, a GTIN already in the card gives Grey, and anything
// else is Transparent.
TEST_P(RowBrushTest, FirstMatchingRuleWins) {
    const BrushCase& c = GetParam();
    GtinRow row;
    for (int i = 0; i < c.options; ++i)
        row.Options.push_back(MakeOption("0460000000001" + std::to_string(i), 5, ""));
    row.Valid = c.valid;
    row.Confirmations = c.confirmations;
    row.GtinInCard = c.inCard;
    if (c.shared) row.SetSharedGtins({"04600000000010"});
    row.SetSelected(c.selected);
    EXPECT_EQ(row.RowBrush(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RowBrushTest,
    ::testing::Values(
        BrushCase{"highlighted beats everything", 2, false, 2, true, true, true, RowColor::Blue},
        BrushCase{"two options, shared, in card", 2, true, 5, true, true, false, RowColor::Red},
        BrushCase{"evidence below threshold", 0, false, 2, false, false, false, RowColor::Red},
        BrushCase{"below threshold, in card", 0, false, 2, false, true, false, RowColor::Red},
        BrushCase{"shared GTIN", 1, true, 5, true, true, false, RowColor::Yellow},
        BrushCase{"GTIN already in card", 1, true, 5, false, true, false, RowColor::Grey},
        BrushCase{"no evidence, in card", 0, false, 0, false, true, false, RowColor::Grey},
        BrushCase{"no evidence", 0, false, 0, false, false, false, RowColor::Transparent},
        BrushCase{"one confirmed option", 1, true, 5, false, false, false, RowColor::Transparent}));

}  // namespace
}  // namespace hm
