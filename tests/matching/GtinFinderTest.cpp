/*
 * Tests GtinFinder, which merges barcode-to-GTIN pair counts from three sources into one FoundRow
 * per barcode, and FromExcise, which turns excise rows into supply pairs. Merge takes the supply
 * ("поставки"), feed ("лента") and archive ("архив") lists in that order. The cases show that a
 * pair's confirmation is its highest count across sources, never a sum, and that pairs below 3 are
 * moved to Dropped. Options rank by confirmations, then by GTIN, and rows come out in ordinal
 * barcode order. GTINs also found on other barcodes get a note, which an optional sink also
 * receives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/Text.h"
#include "matching/GtinFinder.h"

using namespace hm;

namespace {

// Builds a PairStat; the last-seen text and card id default to empty and 0, so most cases state
// only the barcode, GTIN and count.
PairStat P(std::string barcode, std::string gtin, std::int32_t count, std::string lastSeen = "",
           std::int64_t nmId = 0) {
    PairStat p;
    p.Barcode = std::move(barcode);
    p.Gtin = std::move(gtin);
    p.KizCount = count;
    p.LastSeen = std::move(lastSeen);
    p.NmId = nmId;
    return p;
}

// One line per row with every field the merge fills, so a case states its whole expected result.
std::string Render(const FoundRow& r) {
    std::vector<std::string> options;
    for (const GtinStat& o : r.Options)
        options.push_back(o.Gtin + "=" + std::to_string(o.Confirm) + "/" + o.Sources + "/" + o.Fresh);
    return r.Barcode + " [" + Join(options, "; ") + "] dropped{" + Join(r.Dropped, ",") + "} src{" +
           r.Sources + "} fresh{" + r.Fresh + "} nm=" + std::to_string(r.NmId) +
           " c=" + std::to_string(r.Confirmations) + " note{" + r.SharedNote + "}";
}

// The three source lists, in Merge's argument order, and the expected rows as Render lines.
struct MergeCase {
    const char* name;
    std::vector<PairStat> excise, feed, archive;
    std::vector<std::string> rows;
};

// Lets gtest show just the case name when a parameterised case fails, instead of dumping its
// vectors.
void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

class MergeCases : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeCases, GiveTheExpectedRows) {
    const MergeCase& c = GetParam();
    std::vector<std::string> got;
    for (const FoundRow& r : GtinFinder::Merge(c.excise, c.feed, c.archive))
        got.push_back(Render(r));
    EXPECT_EQ(got, c.rows);
}

// The final lambda turns each case name into the test name, so names must stay unique valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    GtinFinder, MergeCases,
    testing::Values(
        MergeCase{"EmptyListsGiveNothing", {}, {}, {}, {}},
        MergeCase{"CountsOfSourcesAreNeverAdded",
                  {P("B", "G", 2)},
                  {P("B", "G", 2)},
                  {},
                  {"B [] dropped{G (2)} src{} fresh{} nm=0 c=2 note{}"}},
        MergeCase{
            "ArchiveDateIsFreshEvenWhenItsCountIsLow",
            {},
            {P("B", "G", 3, "2024-09-30T10:00:00")},
            {P("B", "G", 1, "2024-10-02T08:00:00")},
            {"B [G=3/лента/2024-10-02T08:00:00] dropped{} src{лента} fresh{2024-10-02T08:00:00} nm=0 c=3 "
             "note{}"}},
        MergeCase{"PassingSourcesInOrdinalOrder",
                  {},
                  {P("B", "G", 4)},
                  {P("B", "G", 5)},
                  {"B [G=5/архив, лента/] dropped{} src{архив, лента} fresh{} nm=0 c=5 note{}"}},
        MergeCase{
            "RankByConfirmationsThenGtin",
            {P("B", "G3", 4)},
            {P("B", "G2", 6), P("B", "G1", 4)},
            {P("B", "G0", 1)},
            {"B [G2=6/лента/; G1=4/лента/; G3=4/поставки/] dropped{G0 (1)} src{лента, поставки} fresh{} "
             "nm=0 c=6 note{}"}},
        MergeCase{"SharedGtinNotedOnlyOnTheConfirmedBarcode",
                  {},
                  {P("A", "G", 3), P("B", "G", 1)},
                  {},
                  {"A [G=3/лента/] dropped{} src{лента} fresh{} nm=0 c=3 "
                   "note{GTIN делится с другими баркодами: G → B}",
                   "B [] dropped{G (1)} src{} fresh{} nm=0 c=1 note{}"}},
        MergeCase{"SharedNoteListsEveryOtherBarcodeAndEveryOption",
                  {P("C", "G1", 1)},
                  {P("A", "G1", 3), P("B", "G1", 3), P("A", "G2", 9), P("D", "G2", 1)},
                  {},
                  {"A [G2=9/лента/; G1=3/лента/] dropped{} src{лента} fresh{} nm=0 c=9 "
                   "note{GTIN делится с другими баркодами: G2 → D; G1 → C,B}",
                   "B [G1=3/лента/] dropped{} src{лента} fresh{} nm=0 c=3 "
                   "note{GTIN делится с другими баркодами: G1 → C,A}",
                   "C [] dropped{G1 (1)} src{} fresh{} nm=0 c=1 note{}",
                   "D [] dropped{G2 (1)} src{} fresh{} nm=0 c=1 note{}"}},
        MergeCase{
            "FirstCardIdOfAPairThenLastOfABarcode",
            {P("A", "G", 3, "", 0), P("B", "G1", 3, "", 7)},
            {P("A", "G", 3, "", 7), P("B", "G2", 3, "", 8)},
            {P("A", "G", 3, "", 9)},
            {"A [G=3/архив, лента, поставки/] dropped{} src{архив, лента, поставки} fresh{} nm=7 c=3 note{}",
             "B [G1=3/поставки/; G2=3/лента/] dropped{} src{лента, поставки} fresh{} nm=8 c=3 note{}"}},
        MergeCase{"RowsOrderedByBarcodeOrdinally",
                  {P("4600000000015", "G", 1)},
                  {P("10", "G", 1)},
                  {P("9", "G", 1), P("4600000000008", "G", 1)},
                  {"10 [] dropped{G (1)} src{} fresh{} nm=0 c=1 note{}",
                   "4600000000008 [] dropped{G (1)} src{} fresh{} nm=0 c=1 note{}",
                   "4600000000015 [] dropped{G (1)} src{} fresh{} nm=0 c=1 note{}",
                   "9 [] dropped{G (1)} src{} fresh{} nm=0 c=1 note{}"}}),
    [](const testing::TestParamInfo<MergeCase>& tested) { return std::string(tested.param.name); });

// A and B both confirm G at 3, so each carries a note and the sink hears one prefixed line per
// barcode.
TEST(GtinFinder, SharedNoteGoesToTheSinkWithTheBarcode) {
    std::vector<std::string> lines;
    GtinFinder::Merge({}, {P("A", "G", 3), P("B", "G", 3)}, {},
                      [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"  ⚠ баркод A: GTIN делится с другими баркодами: G → B",
                                               "  ⚠ баркод B: GTIN делится с другими баркодами: G → A"}));
}

// Details joins its sections with CRLF. It lists each option with its count and passing sources,
// then freshness taken from the archive's later date, then dropped pairs as "G (count)", then the
// shared warning. A section with nothing to say is left out, so a default row gives empty text and
// an unconfirmed row shows only what it dropped. Here G1 is shared because barcode B also has G1
// at count 1.
TEST(GtinFinder, DetailsAndGtinText) {
    const std::vector<FoundRow> rows = GtinFinder::Merge(
        {P("A", "G1", 3)}, {P("A", "G2", 4, "2024-05-01"), P("A", "G3", 2), P("B", "G1", 1)},
        {P("A", "G2", 3, "2024-06-01"), P("A", "G4", 1)});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].GtinText(), "G2, G1");
    EXPECT_EQ(rows[0].Details(),
              "Подтверждения: G2 — 4 (архив, лента); G1 — 3 (поставки)\r\n"
              "Свежесть данных: 2024-06-01\r\n"
              "Отсеяны (мало данных): G3 (2), G4 (1)\r\n"
              "⚠ GTIN делится с другими баркодами: G1 → B");
    // A barcode with nothing confirmed explains only what it dropped.
    EXPECT_EQ(rows[1].GtinText(), "");
    EXPECT_EQ(rows[1].Details(), "Отсеяны (мало данных): G1 (1)");
    EXPECT_EQ(FoundRow{}.Details(), "");
}

// Enough barcodes that the merge's indexes grow several times, with barcodes of every kind the final
// order has to handle: digits of any length, longer than 16 bytes, and non-ASCII texts whose UTF-8 byte
// order differs from their ordinal (UTF-16) order.
TEST(GtinFinder, ManyBarcodesStayApartAndComeOutInOrdinalOrder) {
    // The stems add an empty prefix, a long digit run and several non-ASCII prefixes. Because 7919
    // is coprime to 100000, i * 7919 % 100000 differs for every i below 100000, so all 6000
    // barcodes are distinct; for example i = 1 gives the second stem plus "7919".
    const std::vector<std::string> stems = {
        "", "4600000000000000000", "é", "\xEF\xBC\x91", "\xF0\x9F\x98\x80", "46"};
    std::vector<std::string> barcodes;
    for (std::size_t i = 0; i < 6000; ++i)
        barcodes.push_back(stems[i % stems.size()] + std::to_string(i * 7919 % 100000));
    // Each barcode has a GTIN of its own in the feed and shares a better one with its neighbour in the
    // archive; the lists come in a scrambled order.
    std::vector<std::size_t> order(barcodes.size());
    // Because 4099 shares no factor with 6000, i * 4099 % 6000 visits each index exactly once,
    // giving a permutation (order[1] = 4099, order[2] = 2198).
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i * 4099 % order.size();
    std::vector<PairStat> feed, archive;
    for (const std::size_t i : order) {
        feed.push_back(
            P(barcodes[i], "G" + std::to_string(i), 3, "2024-01-01", static_cast<std::int64_t>(i)));
        // Indexes 2k and 2k+1 share archive GTIN "S" + k at count 4, which outranks each one's own
        // feed GTIN at 3, so i ^ 1 is always a barcode's partner.
        archive.push_back(P(barcodes[i], "S" + std::to_string(i / 2), 4));
    }
    std::vector<std::string> lines;
    const std::vector<FoundRow> rows =
        GtinFinder::Merge({}, feed, archive, [&](std::string_view line) { lines.emplace_back(line); });

    std::vector<std::string> sorted = barcodes;
    // The expected order uses CompareOrdinal, the same ordinal comparison the rows must follow,
    // not std::string's byte order.
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return CompareOrdinal(a, b) < 0; });
    ASSERT_EQ(rows.size(), barcodes.size());
    // Maps each barcode back to its index so the expected GTINs, card id and partner can be
    // rebuilt.
    std::map<std::string, std::size_t> indexOf;
    for (std::size_t i = 0; i < barcodes.size(); ++i)
        indexOf[barcodes[i]] = i;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].Barcode, sorted[r]);
        const std::size_t i = indexOf.at(rows[r].Barcode);
        const std::string shared = "S" + std::to_string(i / 2);
        EXPECT_EQ(
            Render(rows[r]),
            rows[r].Barcode + " [" + shared + "=4/архив/; G" + std::to_string(i) +
                "=3/лента/2024-01-01] dropped{} src{архив, лента} fresh{2024-01-01} nm=" + std::to_string(i) +
                " c=4 note{GTIN делится с другими баркодами: " + shared + " → " + barcodes[i ^ 1] + "}");
    }
    // The sink hears of the barcodes in the order they were first met, not in the rows' order.
    ASSERT_EQ(lines.size(), barcodes.size());
    // The sink's k-th line belongs to barcode order[k], the k-th one fed in, which differs from
    // the sorted row order.
    for (std::size_t k = 0; k < order.size(); ++k)
        EXPECT_EQ(lines[k], "  ⚠ баркод " + barcodes[order[k]] + ": " +
                                "GTIN делится с другими баркодами: S" + std::to_string(order[k] / 2) + " → " +
                                barcodes[order[k] ^ 1]);
}

// Builds an ExciseRow with a barcode, a short excise code and an optional card id.
ExciseRow E(std::string barcode, std::string code, std::int64_t nmId = 0) {
    ExciseRow r;
    r.Barcode = std::move(barcode);
    r.ExciseShort = std::move(code);
    r.NmId = nmId;
    return r;
}

// Barcodes are trimmed, and empty or blank ones are dropped, as is a barcode with a wrong check
// digit. The GTIN is the first "01" plus 14 digits found anywhere in the code and must pass its
// check. Each distinct code counts once per pair, so 4600000000008 with gtinA counts "one", "two"
// and "three" for n=3. A later nonzero card id replaces an earlier one, while 0 keeps it, which
// gives nm=4 and nm=5. Pairs come out in first-seen order with no last-seen date or article.
TEST(GtinFinder, FromExciseKeepsValidPairsWithDistinctCodes) {
    const std::string gtinA = "04600000000008";
    const std::string gtinB = "04600000000015";
    const std::vector<ExciseRow> rows = {
        E("4600000000015", "01" + gtinB + "21aaa", 5),
        E(" 4600000000008\t", "01" + gtinA + "21one", 0),
        E("4600000000008", "01" + gtinA + "21one", 0),  // the same code counts once
        E("4600000000008", "01" + gtinA + "21two", 3),
        E("4600000000008", "xx01" + gtinA + "21three", 4),  // the run need not start the code
        E("4600000000015", "01" + gtinB + "21bbb", 0),      // a card id of 0 keeps the earlier one
        E("4600000000009", "01" + gtinA + "21bad", 1),      // wrong check digit
        E("4600000000008", "0146000000021x", 1),            // no "01" with 14 digits after it
        E("", "01" + gtinA + "21none", 1),
        E("   ", "01" + gtinA + "21blank", 1),
        E("4600000000008", "01" + gtinB + "21other", 0),
    };
    std::vector<std::string> got;
    for (const PairStat& p : GtinFinder::FromExcise(rows))
        got.push_back(p.Barcode + "/" + p.Gtin + " n=" + std::to_string(p.KizCount) +
                      " nm=" + std::to_string(p.NmId) + " seen{" + p.LastSeen + "} art{" + p.Article + "}");
    EXPECT_EQ(got, (std::vector<std::string>{"4600000000015/04600000000015 n=2 nm=5 seen{} art{}",
                                             "4600000000008/04600000000008 n=3 nm=4 seen{} art{}",
                                             "4600000000008/04600000000015 n=1 nm=0 seen{} art{}"}));
}

// Three distinct serials give a count of 3, just enough to pass the merge's threshold as a supply
// option carrying card id 11.
TEST(GtinFinder, ExcisePairsMergeAsTheSupplySource) {
    std::vector<ExciseRow> rows;
    for (const char* serial : {"a", "b", "c"})
        rows.push_back(E("4600000000008", std::string("0104600000000008") + "21" + serial, 11));
    const std::vector<FoundRow> found = GtinFinder::Merge(GtinFinder::FromExcise(rows), {}, {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Render(found[0]),
              "4600000000008 [04600000000008=3/поставки/] dropped{} src{поставки} fresh{} nm=11 c=3 note{}");
}

}  // namespace
