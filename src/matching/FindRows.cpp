/*
 * Turns the card index and the merge results into grid rows. Listing pairs every barcode with its
 * merge row and card variants. MakeRow turns each pair into a GtinRow with options, name, size,
 * card id and warning notes, and Build sorts the rows so that those with options come first. Count
 * tallies the rows for SummaryText and StatusText, and ExciseRange gives the excise report's date
 * range.
 */
#include "matching/FindRows.h"

#include <algorithm>
#include <unordered_map>

#include "common/Text.h"

namespace hm::FindRows {

namespace {

void AddNote(std::string& details, const std::string& note) {
    // Notes are separated by CRLF, and the first note gets no separator.
    if (!details.empty()) details += "\r\n";
    details += note;
}

GtinRowPtr MakeRow(const Listed& item) {
    const FoundRow* f = item.found;
    const CardVariant* v = item.Variant();
    auto row = std::make_shared<GtinRow>();
    row->Barcode = item.barcode;
    if (f)
        for (const GtinStat& o : f->Options)
            row->Options.push_back(MakeOption(o.Gtin, o.Confirm, o.Sources));
    row->Name = item.Name();
    row->Size = item.Size();
    row->Confirmations = f ? f->Confirmations : 0;
    // A row counts as valid exactly when its merge row has at least one option.
    row->Valid = f && !f->Options.empty();
    row->GtinInCard = v && v->HasGtin;
    // The merge's card id is preferred over the card's; with neither, the text "0" is stored.
    const std::int64_t nmId = f && f->NmId != 0 ? f->NmId : v ? v->NmId : 0;
    row->NmId = std::to_string(nmId);

    std::string details = f ? f->Details() : std::string();
    if (row->Options.size() > 1)
        AddNote(details, "⚠ найдено несколько GTIN — отметка только через подтверждение");
    if (row->GtinInCard)
        AddNote(details, "⚠ в карточке WB у этого размера GTIN уже стоит — программа его не трогает");
    if (item.variants && item.variants->size() > 1)
        AddNote(details, "⚠ баркод встречается в " + std::to_string(item.variants->size()) + " размерах");
    row->Details = std::move(details);

    row->SetCheck(row->TicksUnasked());
    // The first option, the merge's first, is preselected.
    if (!row->Options.empty()) row->SetSelectedOption(row->Options.front());
    return row;
}

}  // namespace

Range ExciseRange(std::chrono::year_month_day today) {
    using namespace std::chrono;
    const year_month_day to{sys_days(today) + days(1)};
    // Subtracting years keeps the month and day, which can give a day that does not exist, such as
    // 29 February in a non-leap year.
    year_month_day from = to - years(2);
    // That invalid day is clamped to the month's last day, 28 February.
    if (!from.ok()) from = from.year() / from.month() / last;
    return {from, to};
}

const CardVariant* Listed::Variant() const noexcept {
    return variants && !variants->empty() ? &variants->front() : nullptr;
}

std::string Listed::Name() const {
    const CardVariant* v = Variant();
    return v ? v->CardName() : std::string(kNoCard);
}

std::string Listed::Size() const {
    const CardVariant* v = Variant();
    return v ? v->SizeText() : std::string();
}

std::vector<Listed> Listing(const CardIndex::Map& index, const std::vector<FoundRow>& found) {
    std::unordered_map<std::string_view, const FoundRow*> byBarcode;
    byBarcode.reserve(found.size());
    for (const FoundRow& f : found)
        byBarcode.emplace(f.Barcode, &f);

    std::vector<Listed> listing;
    listing.reserve(index.size() + found.size());
    for (const auto& [barcode, variants] : index) {
        const auto it = byBarcode.find(barcode);
        listing.push_back({barcode, it == byBarcode.end() ? nullptr : it->second, &variants});
    }
    for (const FoundRow& f : found)
        if (!index.Find(f.Barcode)) listing.push_back({f.Barcode, &f, nullptr});
    return listing;
}

GtinRowList Build(const CardIndex::Map& index, const std::vector<FoundRow>& found) {
    GtinRowList rows;
    rows.reserve(index.size() + found.size());
    for (const Listed& item : Listing(index, found))
        rows.push_back(MakeRow(item));

    std::sort(rows.begin(), rows.end(), [](const GtinRowPtr& a, const GtinRowPtr& b) {
        // Rows with options sort before rows without; within each group, barcodes follow ordinal
        // order, so "10" comes before "9".
        if (a->Options.empty() != b->Options.empty()) return b->Options.empty();
        return CompareOrdinal(a->Barcode, b->Barcode) < 0;
    });
    return rows;
}

Counts Count(const GtinRowList& rows, int shared) {
    Counts c;
    c.rows = static_cast<int>(rows.size());
    c.shared = shared;
    for (const GtinRowPtr& r : rows) {
        c.valid += r->Valid ? 1 : 0;
        c.multi += r->Options.size() > 1 ? 1 : 0;
        // For rows straight from Build, valid and noGtin add up to rows, because Valid is set
        // exactly when a row has options.
        c.noGtin += r->Options.empty() ? 1 : 0;
        c.inCard += r->GtinInCard ? 1 : 0;
    }
    return c;
}

std::string SummaryText(const Counts& c) {
    return "Найти: строк " + std::to_string(c.rows) + ", подтверждено " + std::to_string(c.valid) +
           ", с выбором GTIN " + std::to_string(c.multi) + ", GTIN на несколько ШК " +
           std::to_string(c.shared) + ", без GTIN " + std::to_string(c.noGtin) + ", GTIN уже стоит " +
           std::to_string(c.inCard);
}

std::string StatusText(const Counts& c) {
    std::string text =
        "Найдено строк: " + std::to_string(c.rows) + " · подтверждено: " + std::to_string(c.valid);
    if (c.multi > 0) text += " · на проверку (несколько GTIN): " + std::to_string(c.multi);
    if (c.shared > 0) text += " · GTIN на несколько ШК: " + std::to_string(c.shared);
    if (c.inCard > 0) text += " · GTIN уже стоит в карточке: " + std::to_string(c.inCard);
    // The noGtin rows are the ones the sort in Build puts last.
    if (c.noGtin > 0) text += " · без GTIN: " + std::to_string(c.noGtin) + " (в конце списка)";
    return text;
}

}  // namespace hm::FindRows
