#pragma once
// The per-user data folder and its layout, the cabinets file "cabinets.json", cabinet ids and the
// per-cabinet data folders.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/LineSink.h"
#include "storage/HmCabinet.h"

namespace hm::HmStore {

// When set, every per-user and per-cabinet path (and the token key, see KeyDir) resolves inside this
// folder instead of the user's real one. Set by self-tests and tests before any store is used.
extern std::optional<std::filesystem::path> DirOverride;

// The data folder: the override, else the per-user data root + "Hollowmere". Creates nothing.
std::filesystem::path Dir();
// Dir() / "data" / cabinet.Id
std::filesystem::path DataDirFor(const HmCabinet& cabinet);
// DataDirFor(cabinet) / "fbs_kiz.db"
std::filesystem::path DbPathFor(const HmCabinet& cabinet);
// The bytes of the file `name` in the cabinet's data folder; nothing when it is missing or cannot be read,
// the data folder's own lookup included: a cache that cannot be read starts over, it stops nothing.
std::optional<std::string> ReadDataFile(const HmCabinet& cabinet, std::string_view name) noexcept;
// Dir() / "cabinets.json"
std::filesystem::path CabinetsPath();
// Where the key that protects the tokens lives: the override folder while it is set, else the
// per-user configuration folder + "hollowmere" (so a copied data folder does not carry its key).
std::filesystem::path KeyDir();

// The first 12 lower-case hexadecimal characters of the MD5 digest of the token's UTF-8 bytes.
std::string IdFor(std::string_view token);
// One plain folder name: not empty, no path separator or drive colon, neither "." nor "..".
bool IsPlainFolderName(std::string_view id) noexcept;

// The cabinets in file order, new records on every call. Never throws: a missing file gives an empty
// list, a damaged one the cabinets read before the damage.
std::vector<HmCabinet> Load() noexcept;
// What Load leaves out of a file that did not load whole, in the user's words: the names of the cabinets
// from the first damaged one on, or that the file is no readable list. Nothing when it loaded whole, is
// missing, empty or cannot be read at all.
std::optional<std::string> LoadGap() noexcept;
// Load over the file's bytes, read as UTF-8 text (FileIo::DecodeText).
std::vector<HmCabinet> LoadText(std::string_view bytes) noexcept;
// Dir() / "cabinets.json.lock": the lock file beside the cabinets file. Every change of the file (Save,
// Add, Edit, Delete) holds it, so that of two programs on one data folder each changes the list the
// other has left, and none writes over the other's change.
std::filesystem::path LockPath();
// How long a change waits for another program's change to end before it fails ("файл занят другой
// программой").
inline constexpr std::chrono::seconds kLockPatience{10};

// Called, once, when a change finds the lock held by another program and starts to wait for it (from
// the thread that makes the change).
using Waiting = std::function<void()>;

// Replaces "cabinets.json" with the list, every token protected. Errors reach the caller (IoError in
// Russian, naming the file and the cause); the old file stays whole when the save fails. An old file that
// did not load whole is first kept beside it as "cabinets.json.damaged-yyyyMMdd-HHmmss" (local time, "-2",
// "-3", ... added when that name is taken), once per content, and a line naming the copy goes to `log`.
void Save(const std::vector<HmCabinet>& cabinets, const LineSink& log = {});
// Add, Edit and Delete change the list as the file holds it now, under the lock. A file that is there
// but cannot be read refuses the change (IoError "не прочитан файл …") and nothing is written: an empty
// list in its place would drop every other cabinet. Errors otherwise as for Save.
//
// Adds the cabinet at the end of the list, in the place of every cabinet with its Id.
void Add(const HmCabinet& cabinet, const LineSink& log = {}, const Waiting& waiting = {});
// The cabinet of oldId becomes `edited`: its data folder moves with a new id (MigrateData), and the list
// loses every cabinet with the old or the new id and gains `edited` at its end. When the list cannot be
// written, a folder that moved is moved back before the failure goes on, so the file and the folders
// still agree. False, and nothing changed, when the file no longer lists oldId (another window
// deleted the cabinet).
bool Edit(const std::string& oldId, const HmCabinet& edited, const LineSink& log = {},
          const Waiting& waiting = {});
// Removes every cabinet with the same Id from the file (errors reach the caller), then deletes the
// cabinet's data folder (errors ignored). False, and nothing changed (the folder neither), when the
// file no longer lists the cabinet. `log` as for Save.
bool Delete(const HmCabinet& cabinet, const LineSink& log = {}, const Waiting& waiting = {});
// Whether the cabinets file still lists the cabinet's Id, read now without the lock. A command that
// ends after another window deleted its cabinet writes nothing into the cabinet's folder, which would
// bring the folder back. A file that cannot be read counts as listing it. Never throws.
bool Holds(const HmCabinet& cabinet) noexcept;
// Moves "data"/oldId to "data"/newId unless the ids are equal or empty, or newId's folder exists.
// Never throws; true when the folder moved.
bool MigrateData(const std::string& oldId, const std::string& newId) noexcept;

}  // namespace hm::HmStore
