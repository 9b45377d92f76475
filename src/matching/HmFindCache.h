#pragma once
// The last find result of a cabinet, "find_cache.json" in its data folder: the grid's rows with the
// user's ticks and choices, so they survive a cabinet switch and a restart. Highlights and shared-GTIN
// marks are not stored; the caller marks the rows again after loading.
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "matching/GtinRow.h"
#include "storage/FindCacheFile.h"
#include "storage/HmCabinet.h"

namespace hm::HmFindCache {

struct Loaded {
    GtinRowList Rows;     // new rows without listeners
    std::string SavedAt;  // the stored "SavedAt" text as it stands, empty when nothing was read
};

std::filesystem::path PathFor(const HmCabinet& cabinet);

// Replaces the cabinet's file with the rows in their order. Never throws: a failed save leaves the
// previous file whole.
void Save(const HmCabinet& cabinet, std::span<const GtinRowPtr> rows) noexcept;

// Save in two halves, for a caller that must not spend the writing on its own thread: the stored form of
// the rows as they are now (with the time of saving), taken where the rows live; and writing it, which
// may run on any thread and never throws.
FindCacheFile Snapshot(std::span<const GtinRowPtr> rows);
// The same, for a save that may come later; nothing where the copy could not be made (as a failed
// save: the file keeps what it had).
std::shared_ptr<const FindCacheFile> SnapshotForSave(std::span<const GtinRowPtr> rows) noexcept;
void Write(const HmCabinet& cabinet, const FindCacheFile& file) noexcept;

// A missing or unreadable file, or one of the wrong shape, gives no rows. Never throws.
Loaded Load(const HmCabinet& cabinet) noexcept;
// Load over the file's bytes, read as UTF-8 text (FileIo::DecodeText).
Loaded LoadText(std::string_view bytes) noexcept;

}  // namespace hm::HmFindCache
