#include "matching/HmFindCache.h"

#include <memory>
#include <utility>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "storage/FindCacheFile.h"
#include "storage/HmJson.h"
#include "storage/HmStore.h"

namespace hm::HmFindCache {

namespace {

constexpr std::string_view kFileName = "find_cache.json";

FindCacheRow ToStored(const GtinRow& row) {
    FindCacheRow r;
    r.Barcode = row.Barcode;
    r.Name = row.Name;
    r.Size = row.Size;
    r.NmId = row.NmId;
    r.Confirmations = row.Confirmations;
    r.Valid = row.Valid;
    r.Details = row.Details;
    r.Check = row.Check();
    r.CheckedByUser = row.CheckedByUser;
    r.GtinInCard = row.GtinInCard;
    r.SelectedGtin = row.SelectedOption() ? row.SelectedOption()->Gtin : std::string();
    auto& options = r.Options.emplace();
    options.reserve(row.Options.size());
    for (const GtinOptionPtr& o : row.Options)
        options.push_back({o->Gtin, o->Confirm, o->Sources});
    return r;
}

GtinRowPtr FromStored(const FindCacheRow& stored) {
    auto row = std::make_shared<GtinRow>();
    row->Barcode = stored.Barcode;
    row->Name = stored.Name;
    row->Size = stored.Size;
    row->NmId = stored.NmId;
    row->Confirmations = stored.Confirmations;
    row->Valid = stored.Valid;
    row->Details = stored.Details;
    row->GtinInCard = stored.GtinInCard;
    row->CheckedByUser = stored.CheckedByUser;
    // Our own writer never stores null here; an edited file that does means no options, no choice.
    if (stored.Options)
        for (const FindCacheOption& o : *stored.Options)
            row->Options.push_back(MakeOption(o.Gtin, o.Confirm, o.Sources));

    // Through the setter, so a tick that cannot hold (no options, GTIN in the card) is dropped.
    row->SetCheck(stored.Check);

    // A stored null names no GTIN at all, so it cannot pick an option whose GTIN is empty.
    GtinOptionPtr choice = row->Options.empty() ? nullptr : row->Options.front();
    if (stored.SelectedGtin)
        for (const GtinOptionPtr& o : row->Options)
            if (o->Gtin == *stored.SelectedGtin) {
                choice = o;
                break;
            }
    row->SetSelectedOption(std::move(choice));

    // A choice among several GTINs stays ticked only when the user confirmed it.
    if (!row->KeepsTick()) row->SetCheck(false);
    return row;
}

}  // namespace

std::filesystem::path PathFor(const HmCabinet& cabinet) {
    return HmStore::DataDirFor(cabinet) / kFileName;
}

FindCacheFile Snapshot(std::span<const GtinRowPtr> rows) {
    FindCacheFile file;
    file.SavedAt = Clock::FormatLocal(Clock::Now(), "dd.MM.yyyy HH:mm");
    auto& stored = file.Rows.emplace();
    stored.reserve(rows.size());
    for (const GtinRowPtr& row : rows)
        stored.push_back(ToStored(*row));
    return file;
}

std::shared_ptr<const FindCacheFile> SnapshotForSave(std::span<const GtinRowPtr> rows) noexcept {
    try {
        return std::make_shared<const FindCacheFile>(Snapshot(rows));
    } catch (...) {
        return nullptr;
    }
}

void Write(const HmCabinet& cabinet, const FindCacheFile& file) noexcept {
    try {
        const std::filesystem::path path = PathFor(cabinet);
        std::filesystem::create_directories(path.parent_path());
        FileIo::WriteFileAtomic(path, HmJson::WriteFindCacheFile(file));
    } catch (...) {
        // The cache is a convenience: a failed save must never disturb the command that triggered it.
    }
}

void Save(const HmCabinet& cabinet, std::span<const GtinRowPtr> rows) noexcept {
    try {
        Write(cabinet, Snapshot(rows));
    } catch (...) {
        // As above: not even running out of memory for the copy may reach the caller.
    }
}

Loaded Load(const HmCabinet& cabinet) noexcept {
    const std::optional<std::string> bytes = HmStore::ReadDataFile(cabinet, kFileName);
    return bytes ? LoadText(*bytes) : Loaded{};
}

Loaded LoadText(std::string_view bytes) noexcept {
    Loaded result;
    try {
        const std::optional<FindCacheFile> file = HmJson::ReadFindCacheFile(FileIo::DecodeText(bytes));
        if (!file) return result;
        result.SavedAt = file->SavedAt;
        if (file->Rows) {
            result.Rows.reserve(file->Rows->size());
            for (const FindCacheRow& stored : *file->Rows)
                result.Rows.push_back(FromStored(stored));
        }
    } catch (...) {
        // Whatever was built is dropped; the saved time keeps the value it had reached.
        result.Rows.clear();
    }
    return result;
}

}  // namespace hm::HmFindCache
