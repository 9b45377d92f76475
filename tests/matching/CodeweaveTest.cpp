/*
 * Tests Codeweave's two row-list operations. MarkShared finds GTINs offered to rows with different
 * barcodes, stores on each such row the shared GTINs, the other barcodes and their cards, and
 * clears the tick unless the user confirmed it. SelectLink and ClearLink highlight every row whose
 * options hold the clicked row's chosen GTIN. The Row helper builds a row whose first option is
 * selected and which is ticked by default, so the tests start from a known state.
 */
#include "matching/Codeweave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hm {
namespace {

using Texts = std::vector<std::string>;

const std::string G1 = "04600000000011";
const std::string G2 = "04600000000028";
const std::string G3 = "04600000000035";

// A row counts as valid only when it has at least one GTIN, and its first option becomes the
// selected one.
GtinRowPtr Row(const std::string& barcode, const std::string& card, const Texts& gtins, bool ticked = true) {
    auto row = std::make_shared<GtinRow>();
    row->Barcode = barcode;
    row->NmId = card;
    row->Valid = !gtins.empty();
    for (const std::string& g : gtins)
        row->Options.push_back(MakeOption(g, 5, "лента"));
    if (!row->Options.empty()) row->SetSelectedOption(row->Options.front());
    row->SetCheck(ticked);
    return row;
}

TEST(CodeweaveMarkShared, DistinctGtinsGetEmptyListsAndKeepTheirTicks) {
    // An empty list marks nothing and returns 0.
    EXPECT_EQ(Codeweave::MarkShared({}), 0);

    GtinRowList rows{Row("2000000000011", "1", {G1}), Row("2000000000028", "2", {G2})};
    // A stale mark from an earlier call must be replaced, so it is set here to check that an
    // unshared row ends with empty lists.
    rows[0]->SetSharedGtins({G2});  // a mark from an earlier call
    int notified = 0;
    for (auto& r : rows)
        r->SubscribePropertyChanged([&](GtinRow&, std::string_view) { ++notified; });
    EXPECT_EQ(Codeweave::MarkShared(rows), 0);
    for (auto& r : rows) {
        EXPECT_TRUE(r->SharedGtins().empty());
        EXPECT_TRUE(r->SharedWith().empty());
        EXPECT_TRUE(r->SharedWithCards().empty());
        EXPECT_TRUE(r->Check());
    }
    EXPECT_EQ(notified, 2 * 5);  // every list is set on every row
}

TEST(CodeweaveMarkShared, MarksEveryBarcodeOfASharedGtinInRowOrder) {
    // The shared GTIN sits among second options only; every option counts, chosen or not.
    GtinRowList rows{Row("A", "100", {G3, G1}), Row("B", "200", {G2, G1}), Row("C", "300", {G1}),
                     Row("D", "400", {"04600000000042"})};
    rows[1]->CheckedByUser = true;
    // The return value counts marked rows: A, B and C share G1, and D's GTIN is unique.
    EXPECT_EQ(Codeweave::MarkShared(rows), 3);
    EXPECT_EQ(rows[0]->SharedGtins(), Texts{G1});
    EXPECT_EQ(rows[0]->SharedWith(), (Texts{"B", "C"}));
    EXPECT_EQ(rows[1]->SharedWith(), (Texts{"A", "C"}));
    EXPECT_EQ(rows[2]->SharedWith(), (Texts{"A", "B"}));
    EXPECT_EQ(rows[2]->SharedWithCards(), (Texts{"100", "200"}));
    EXPECT_FALSE(rows[0]->Check());
    EXPECT_TRUE(rows[1]->Check()) << "a tick the user confirmed survives";
    EXPECT_FALSE(rows[2]->Check());
    EXPECT_TRUE(rows[3]->SharedGtins().empty());
    EXPECT_TRUE(rows[3]->Check());
}

TEST(CodeweaveMarkShared, CollectsEveryOtherBarcodeOnceOverSeveralSharedGtins) {
    // A shares G1 with B and G2 with both B and C, yet B appears only once in A's lists.
    GtinRowList rows{Row("A", "1", {G1, G2}), Row("B", "2", {G1, G2}), Row("C", "3", {G2})};
    EXPECT_EQ(Codeweave::MarkShared(rows), 3);
    EXPECT_EQ(rows[0]->SharedGtins(), (Texts{G1, G2}));
    EXPECT_EQ(rows[0]->SharedWith(), (Texts{"B", "C"}));
    EXPECT_EQ(rows[0]->SharedWithCards(), (Texts{"2", "3"}));
}

// Two rows with the same barcode are not a share. Rows with an empty barcode are ignored, which
// leaves B alone with G1.
TEST(CodeweaveMarkShared, SameBarcodeTwiceOrWithoutBarcodeIsNotShared) {
    GtinRowList sameBarcode{Row("A", "1", {G1}), Row("A", "1", {G1})};
    EXPECT_EQ(Codeweave::MarkShared(sameBarcode), 0);
    GtinRowList noBarcode{Row("", "5", {G1}), Row("B", "5", {G1})};
    EXPECT_EQ(Codeweave::MarkShared(noBarcode), 0);
}

// Rows on the same card still count as shared, but a row's card list leaves out its own card. A
// row with an empty card id gets no card list, and its card is never listed for others.
TEST(CodeweaveMarkShared, CardListsLeaveOutTheOwnCardAndEmptyCards) {
    GtinRowList sameCard{Row("A", "400", {G1}), Row("B", "400", {G1})};
    EXPECT_EQ(Codeweave::MarkShared(sameCard), 2);
    EXPECT_EQ(sameCard[0]->SharedWith(), Texts{"B"});
    EXPECT_TRUE(sameCard[0]->SharedWithCards().empty());

    GtinRowList noCard{Row("A", "", {G1}), Row("B", "200", {G1})};
    Codeweave::MarkShared(noCard);
    EXPECT_TRUE(noCard[0]->SharedWithCards().empty());
    EXPECT_TRUE(noCard[1]->SharedWithCards().empty()) << "an empty card id is never listed";
}

TEST(CodeweaveCardsOf, FirstRowOfABarcodeWinsAndEachCardOnce) {
    // CardsOf skips the own card "9", the empty card of D, the unknown barcode X and the repeated
    // card "2", and keeps first-seen order. An empty own card gives an empty result.
    const Codeweave::BarcodeCards map{{"A", "1"}, {"B", "2"}, {"C", "2"}, {"D", ""}, {"E", "9"}};
    EXPECT_EQ(Codeweave::CardsOf({"A", "B", "C", "D", "X", "E"}, "9", map), (Texts{"1", "2"}));
    EXPECT_TRUE(Codeweave::CardsOf({"A", "B"}, "", map).empty());

    // Barcode A appears on cards 1 and 7, and B's card list takes the first row's card.
    GtinRowList rows{Row("A", "1", {G1}), Row("A", "7", {G2}), Row("B", "2", {G1})};
    Codeweave::MarkShared(rows);
    EXPECT_EQ(rows[2]->SharedWithCards(), Texts{"1"});
}

class CodeweaveLinks : public ::testing::Test {
protected:
    // x has G3 chosen and G1 second; y and z carry G1; w carries G2.
    GtinRowList rows{Row("X", "7", {G3, G1}), Row("Y", "8", {G1}), Row("Z", "9", {G1}), Row("W", "1", {G2})};
    // These references point into the shared rows, so changes made through the list are seen
    // through x, y, z and w.
    GtinRow& x = *rows[0];
    GtinRow& y = *rows[1];
    GtinRow& z = *rows[2];
    GtinRow& w = *rows[3];
};

TEST_F(CodeweaveLinks, HighlightsEveryRowHoldingTheKeyAmongAnyOption) {
    // The key is the clicked row's selected GTIN, here G1. Row x matches through its second
    // option, and the return value counts the three highlighted rows. A row is link-hidden while
    // its selected option differs from the key, so choosing G1 on x unhides it.
    EXPECT_EQ(Codeweave::SelectLink(rows, z), 3);
    for (GtinRow* r : {&x, &y, &z}) {
        EXPECT_TRUE(r->Selected());
        EXPECT_EQ(r->LinkKey(), G1);
    }
    EXPECT_FALSE(w.Selected());
    EXPECT_EQ(w.LinkKey(), "");
    EXPECT_TRUE(x.LinkHidden());
    EXPECT_FALSE(y.LinkHidden());
    x.SetSelectedOption(x.Options[1]);
    EXPECT_FALSE(x.LinkHidden());
}

TEST_F(CodeweaveLinks, SecondClickOnAHighlightedRowClears) {
    Codeweave::SelectLink(rows, y);
    // Clicking any highlighted row, not only the one clicked first, switches the highlight off and
    // returns 0.
    EXPECT_EQ(Codeweave::SelectLink(rows, x), 0) << "x is highlighted, so the click switches off";
    for (auto& r : rows) {
        EXPECT_FALSE(r->Selected());
        EXPECT_EQ(r->LinkKey(), "");
    }
}

TEST_F(CodeweaveLinks, ClickOnAnotherGtinReplacesTheHighlight) {
    Codeweave::SelectLink(rows, y);
    EXPECT_EQ(Codeweave::SelectLink(rows, w), 1);
    EXPECT_TRUE(w.Selected());
    EXPECT_EQ(w.LinkKey(), G2);
    for (GtinRow* r : {&x, &y, &z}) {
        EXPECT_FALSE(r->Selected());
        EXPECT_EQ(r->LinkKey(), "");
    }
}

TEST_F(CodeweaveLinks, ClickOnARowWithoutOptionsClears) {
    Codeweave::SelectLink(rows, y);
    GtinRowList withEmpty = rows;
    withEmpty.push_back(Row("H", "6", {}));
    // A row without options has no key, so clicking it clears the highlight left by y.
    EXPECT_EQ(Codeweave::SelectLink(withEmpty, *withEmpty.back()), 0);
    EXPECT_FALSE(y.Selected());
}

TEST_F(CodeweaveLinks, ClearLinkLeavesUntouchedRowsSilent) {
    Codeweave::SelectLink(rows, w);
    int raised = 0;
    for (GtinRow* r : {&x, &y, &z})
        r->SubscribePropertyChanged([&](GtinRow&, std::string_view) { ++raised; });
    Codeweave::ClearLink(rows);
    // After w was selected, x, y and z are already clear, and ClearLink raises nothing on rows it
    // leaves unchanged.
    EXPECT_EQ(raised, 0);
    EXPECT_FALSE(w.Selected());
    EXPECT_EQ(w.LinkKey(), "");
}

}  // namespace
}  // namespace hm
