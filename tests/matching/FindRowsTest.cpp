// What Find makes of merged evidence and indexed cards, without the window: the rows, their notes and
// order, the report's date range and the texts of the counts.
#include <gtest/gtest.h>

#include <chrono>

#include "common/Json.h"
#include "matching/FindRows.h"

namespace hm::test {
namespace {

using namespace std::chrono;

// Each GTIN becomes an option with the same fixed fields. Confirmations is 2 without GTINs and 3
// with them, and the card id defaults to 0.
FoundRow Found(std::string barcode, std::vector<std::string> gtins, std::int64_t nmId = 0) {
    FoundRow f;
    f.Barcode = std::move(barcode);
    for (const std::string& g : gtins)
        f.Options.push_back({g, "лента", "", 3});
    f.Confirmations = gtins.empty() ? 2 : 3;
    f.NmId = nmId;
    return f;
}

// Parses a JSON array of cards and indexes them with CardIndex::Build.
CardIndex::Map Index(const std::string& cardsJson) {
    const Json root = ParseJson(cardsJson);
    std::vector<Json> cards;
    for (const Json& c : root.AsArray())
        cards.push_back(c);
    return CardIndex::Build(cards);
}

// Throws when no row carries the barcode, so a missing row fails the test.
const GtinRow& Row(const GtinRowList& rows, const std::string& barcode) {
    for (const GtinRowPtr& r : rows)
        if (r->Barcode == barcode) return *r;
    throw std::runtime_error("no row " + barcode);
}

// The end is the day after today. The start is two years before the end, and when that lands on 29
// February of a common year, as in the third case, it falls back to the 28th.
TEST(FindRows, ExciseRangeEndsTomorrowAndStartsTwoYearsEarlier) {
    const struct {
        year_month_day today, from, to;
    } cases[] = {
        {2026y / January / 1, 2024y / January / 2, 2026y / January / 2},
        {2026y / December / 31, 2025y / January / 1, 2027y / January / 1},
        {2028y / February / 28, 2026y / February / 28, 2028y / February / 29},  // tomorrow is 29 February
        {2028y / February / 29, 2026y / March / 1, 2028y / March / 1},
    };
    for (const auto& c : cases) {
        const FindRows::Range r = FindRows::ExciseRange(c.today);
        EXPECT_EQ(r.from, c.from) << static_cast<int>(c.today.year()) << "-" << unsigned(c.today.month());
        EXPECT_EQ(r.to, c.to);
    }
}

TEST(FindRows, RowsCarryTheEvidenceTheCardAndTheNotes) {
    const std::string g1 = "04600000000011", g2 = "04600000000028";
    // Card 501 has a size that already lists a 14-digit code. Card 502 repeats one barcode in
    // three sizes. Card 503 has no evidence, so its row comes from the card alone.
    const CardIndex::Map index = Index(R"([
        {"nmID":501,"title":"Платье","characteristics":[{"name":"Цвет","value":["красный"]}],
         "sizes":[{"techSize":"M","wbSize":"46","skus":["2000000000011"]},
                  {"techSize":"L","wbSize":"48","skus":["2000000000028"]},
                  {"techSize":"S","skus":["2000000000035","04600000000350"]}]},
        {"nmID":502,"title":"Юбка","sizes":[{"techSize":"XS","skus":["2000000000042"]},
                                           {"techSize":"S","skus":["2000000000042"]},
                                           {"techSize":"M","skus":["2000000000042"]}]},
        {"nmID":503,"title":"Шарф","sizes":[{"techSize":"0","skus":["2000000000059"]}]}])");
    const std::vector<FoundRow> found = {
        Found("2000000000011", {g1}),      Found("2000000000028", {g2, g1}),  Found("2000000000035", {g2}),
        Found("2000000000042", {g1}, 777), Found("2000000000066", {g2}, 900), Found("2000000000073", {}),
    };
    const GtinRowList rows = FindRows::Build(index, found);

    // Rows with options first, then those without, each in barcode order.
    std::vector<std::string> order;
    for (const GtinRowPtr& r : rows)
        order.push_back(r->Barcode);
    EXPECT_EQ(order,
              (std::vector<std::string>{"2000000000011", "2000000000028", "2000000000035", "2000000000042",
                                        "2000000000066", "2000000000059", "2000000000073"}));

    // One option ticks the row and selects that option. The name joins the title with the
    // characteristic value, and the size is "techSize (wbSize)".
    const GtinRow& plain = Row(rows, "2000000000011");
    EXPECT_TRUE(plain.Check());
    EXPECT_EQ(plain.SelectedOption(), plain.Options.front());
    EXPECT_EQ(plain.Name, "Платье красный");
    EXPECT_EQ(plain.Size, "M (46)");
    EXPECT_EQ(plain.NmId, "501");
    EXPECT_EQ(plain.Details, found[0].Details());

    const GtinRow& multi = Row(rows, "2000000000028");
    // Several options leave the row unticked with the first option, g2, selected, and a note
    // follows the details after CRLF.
    EXPECT_FALSE(multi.Check());
    EXPECT_EQ(multi.SelectedOption()->Gtin, g2);
    EXPECT_EQ(multi.Details,
              found[1].Details() + "\r\n⚠ найдено несколько GTIN — отметка только через подтверждение");

    const GtinRow& inCard = Row(rows, "2000000000035");
    EXPECT_TRUE(inCard.GtinInCard);
    // A size that already lists a GTIN sets GtinInCard and leaves the row unticked.
    EXPECT_FALSE(inCard.Check());
    EXPECT_EQ(
        inCard.Details,
        found[2].Details() + "\r\n⚠ в карточке WB у этого размера GTIN уже стоит — программа его не трогает");

    // Three sizes: the first decides name and size; the merge's card id wins over the card's.
    const GtinRow& threeSizes = Row(rows, "2000000000042");
    // Without a wbSize the size shows as the bare techSize, without brackets.
    EXPECT_EQ(threeSizes.Size, "XS");
    EXPECT_EQ(threeSizes.NmId, "777");
    EXPECT_TRUE(threeSizes.Details.ends_with("\r\n⚠ баркод встречается в 3 размерах"));

    const GtinRow& noCard = Row(rows, "2000000000066");
    // A barcode found in no card gets a placeholder name, an empty size and the card id from the
    // merged evidence.
    EXPECT_EQ(noCard.Name, "(нет в карточках)");
    EXPECT_EQ(noCard.Size, "");
    EXPECT_EQ(noCard.NmId, "900");

    // Evidence below the threshold: no option, not valid, its confirmations kept, card id "0".
    const GtinRow& weak = Row(rows, "2000000000073");
    EXPECT_FALSE(weak.Valid);
    EXPECT_EQ(weak.Confirmations, 2);
    EXPECT_EQ(weak.NmId, "0");
    EXPECT_EQ(weak.SelectedOption(), nullptr);

    // A card without any evidence: no details but its own notes (none here), 0 confirmations.
    const GtinRow& bare = Row(rows, "2000000000059");
    EXPECT_EQ(bare.Details, "");
    EXPECT_EQ(bare.Confirmations, 0);
    EXPECT_EQ(bare.NmId, "503");
}

// Count's second argument is the number of rows whose GTIN is shared. All rows with options count
// as confirmed, so the total is 3, including the row with two options.
TEST(FindRows, CountsAndTheirTexts) {
    // One row with two options, two sharing one GTIN (both marked), two without options.
    GtinRowList rows;
    for (const auto& [barcode, gtins] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"2000000000011", {"04600000000011", "04600000000028"}},
             {"2000000000028", {"04600000000035"}},
             {"2000000000035", {"04600000000035"}},
             {"2000000000042", {}},
             {"2000000000059", {}}}) {
        auto r = std::make_shared<GtinRow>();
        r->Barcode = barcode;
        for (const std::string& g : gtins)
            r->Options.push_back(MakeOption(g, 3, "лента"));
        r->Valid = !gtins.empty();
        rows.push_back(r);
    }
    const FindRows::Counts five = FindRows::Count(rows, 2);
    // The status text leaves out zero categories beyond rows and confirmed, while the summary
    // lists every category, even "уже стоит 0".
    EXPECT_EQ(FindRows::StatusText(five),
              "Найдено строк: 5 · подтверждено: 3 · на проверку (несколько GTIN): 1 · GTIN на несколько ШК: "
              "2 · без "
              "GTIN: 2 (в конце списка)");
    EXPECT_EQ(FindRows::SummaryText(five),
              "Найти: строк 5, подтверждено 3, с выбором GTIN 1, GTIN на несколько ШК 2, без GTIN 2, GTIN "
              "уже стоит 0");

    // Marking a row GtinInCard adds its part to the status, and a shared count of 0 removes the
    // shared part.
    rows[1]->GtinInCard = true;
    EXPECT_EQ(FindRows::StatusText(FindRows::Count(rows, 0)),
              "Найдено строк: 5 · подтверждено: 3 · на проверку (несколько GTIN): 1 · GTIN уже стоит в "
              "карточке: 1 · "
              "без GTIN: 2 (в конце списка)");
    // With no rows, only the row and confirmed counts remain.
    EXPECT_EQ(FindRows::StatusText(FindRows::Count({}, 0)), "Найдено строк: 0 · подтверждено: 0");
}

}  // namespace
}  // namespace hm::test
