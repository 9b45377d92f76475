// The find-result cache "find_cache.json" as HmFindCache reads it (its bytes as UTF-8 text, a bad sequence
// costing one character). Load never throws; each stored row comes back as a grid row with its fields, its
// options in order, a tick only where the row can hold one (and, among several options, only when the user
// confirmed it) and the stored choice or the first option. Saving what was loaded and loading that again
// gives the same rows.
#include <optional>

#include "FuzzSupport.h"
#include "common/FileIo.h"
#include "matching/HmFindCache.h"
#include "storage/HmJson.h"

using namespace hm;

namespace {

void CheckRow(const GtinRow& row, const FindCacheRow& stored) {
    fuzz::Check(row.Barcode == stored.Barcode && row.Name == stored.Name && row.Size == stored.Size &&
                    row.NmId == stored.NmId && row.Details == stored.Details,
                "a stored text changed on loading", row.Barcode);
    fuzz::Check(row.Confirmations == stored.Confirmations && row.Valid == stored.Valid &&
                    row.GtinInCard == stored.GtinInCard && row.CheckedByUser == stored.CheckedByUser,
                "a stored number or flag changed on loading", row.Barcode);

    const std::size_t count = stored.Options ? stored.Options->size() : 0;
    fuzz::Check(row.Options.size() == count, "options were lost or added on loading", row.Barcode);
    for (std::size_t i = 0; i < count; ++i) {
        const FindCacheOption& o = (*stored.Options)[i];
        fuzz::Check(row.Options[i] && row.Options[i]->Gtin == o.Gtin &&
                        row.Options[i]->Confirm == o.Confirm && row.Options[i]->Sources == o.Sources,
                    "an option changed on loading", o.Gtin);
    }

    const bool tick = stored.Check && count > 0 && !stored.GtinInCard && (count == 1 || stored.CheckedByUser);
    fuzz::Check(row.Check() == tick, "the loaded tick breaks the tick rules", row.Barcode);

    GtinOptionPtr choice = row.Options.empty() ? nullptr : row.Options.front();
    if (stored.SelectedGtin)
        for (const GtinOptionPtr& o : row.Options)
            if (o->Gtin == *stored.SelectedGtin) {
                choice = o;
                break;
            }
    fuzz::Check(row.SelectedOption() == choice, "the loaded choice is not the stored one or the first",
                row.Barcode);
    fuzz::Check(!row.Selected() && row.LinkKey().empty() && row.SharedGtins().empty(),
                "a loaded row carries marks that are never stored", row.Barcode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    const std::string_view bytes = fuzz::AsText(data, size);
    const HmFindCache::Loaded got = HmFindCache::LoadText(bytes);

    std::optional<FindCacheFile> file;
    const bool read =
        fuzz::Guarded<JsonError>([&] { file = HmJson::ReadFindCacheFile(FileIo::DecodeText(bytes)); });
    if (!read || !file) {
        fuzz::Check(got.Rows.empty() && got.SavedAt.empty(), "a text that is no cache gave rows or a time");
        return 0;
    }
    fuzz::Check(got.SavedAt == file->SavedAt, "the saved time is not the stored text", got.SavedAt);
    const std::size_t count = file->Rows ? file->Rows->size() : 0;
    fuzz::Check(got.Rows.size() == count, "rows were lost or added on loading");
    for (std::size_t i = 0; i < count; ++i) {
        fuzz::Check(got.Rows[i] != nullptr, "a loaded row is missing");
        CheckRow(*got.Rows[i], (*file->Rows)[i]);
    }

    // Saved as the window saves it and loaded again: the same rows, fields, ticks and choices.
    const FindCacheFile snapshot = HmFindCache::Snapshot(got.Rows);
    const std::string text = HmJson::WriteFindCacheFile(snapshot);
    fuzz::Check(fuzz::IsPrintableAscii(text), "the cache's form is not printable ASCII", text);
    const HmFindCache::Loaded again = HmFindCache::LoadText(text);
    fuzz::Check(again.Rows.size() == got.Rows.size(), "a saved cache does not load back whole", text);
    for (std::size_t i = 0; i < got.Rows.size(); ++i) {
        const GtinRow& a = *got.Rows[i];
        const GtinRow& b = *again.Rows[i];
        CheckRow(b, (*snapshot.Rows)[i]);
        fuzz::Check(a.Check() == b.Check(), "a tick does not survive save and load", a.Barcode);
        fuzz::Check((a.SelectedOption() ? a.SelectedOption()->Gtin : std::string()) ==
                        (b.SelectedOption() ? b.SelectedOption()->Gtin : std::string()),
                    "a choice does not survive save and load", a.Barcode);
    }
    return 0;
}
