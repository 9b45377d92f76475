#include "storage/HmStore.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "common/Clock.h"
#include "common/Error.h"
#include "common/FileIo.h"
#include "common/Json.h"
#include "common/SecretMask.h"
#include "common/Text.h"
#include "platform/Platform.h"
#include "storage/HmJson.h"

namespace hm::HmStore {

std::optional<std::filesystem::path> DirOverride;

namespace {

bool IsBlank(std::string_view s) noexcept {
    return TrimView(s).empty();
}

// One field of a cabinet element: a string sets it, null empties it, anything else is a fault that
// ends the reading of the file.
std::string TextOf(const Json& element, std::string_view key) {
    const Json* v = element.Find(key);
    if (!v || v->IsNull()) return {};
    if (!v->IsString()) throw JsonError("cabinet field \"" + std::string(key) + "\" is not a string");
    return v->AsString();
}

HmCabinet ReadCabinet(const Json& element) {
    if (!element.IsObject()) throw JsonError("cabinet element is not an object");
    HmCabinet c;
    c.Name = TextOf(element, "name");
    std::string token = TextOf(element, "token");
    if (Platform::IsProtectedToken(token)) {
        if (auto plain = Platform::UnprotectToken(token, KeyDir()))
            c.Token = std::move(*plain);
        else
            c.LockedToken = std::move(token);
    } else {
        c.Token = std::move(token);
    }
    SecretMask::Remember(c.Token);
    c.Inn = TextOf(element, "inn");
    c.Id = TextOf(element, "id");
    return c;
}

struct ReadResult {
    std::vector<HmCabinet> list;
    bool whole = false;               // every element was read: nothing of the file is missing from the list
    bool listed = false;              // the file is a list: `unread` names what is missing from it
    std::vector<std::string> unread;  // the names of the elements from the first damaged one on
};

// The name of an element that could not be read as a cabinet, as far as it can be read.
std::string NameOf(const Json& element) {
    const Json* name = element.IsObject() ? element.Find("name") : nullptr;
    return name && name->IsString() ? name->AsString() : std::string();
}

ReadResult Read(std::string_view bytes) noexcept {
    ReadResult result;
    try {
        const Json root = ParseJson(FileIo::DecodeText(bytes));
        if (!root.IsArray()) return result;
        result.listed = true;
        const auto& elements = root.AsArray();
        for (std::size_t i = 0; i < elements.size(); ++i) {
            HmCabinet c;
            try {
                c = ReadCabinet(elements[i]);
            } catch (...) {
                for (std::size_t j = i; j < elements.size(); ++j)
                    result.unread.push_back(NameOf(elements[j]));
                return result;
            }
            if (!c.TokenLocked() && IsBlank(c.Token)) continue;
            if (IsBlank(c.Id) || !IsPlainFolderName(c.Id))
                // A token this account cannot open still needs a folder of its own: its stored text
                // is unique to it, where the empty plain token would be shared by all such cabinets.
                c.Id = IdFor(c.TokenLocked() ? c.LockedToken : c.Token);
            result.list.push_back(std::move(c));
        }
        result.whole = true;
    } catch (...) {
        // A damaged file gives what was read before the damage.
    }
    return result;
}

bool HoldsBytes(const std::filesystem::path& path, std::string_view bytes) noexcept {
    try {
        std::error_code ec;
        return std::filesystem::is_regular_file(path, ec) &&
               std::filesystem::file_size(path, ec) == bytes.size() && FileIo::ReadWholeFile(path) == bytes;
    } catch (...) {
        return false;
    }
}

// A file that did not load whole (or loaded only with bytes replaced) still holds the cabinets behind its
// damage, which the list about to be written lacks. Before it is replaced it is kept beside itself under a
// dated name, once: a copy with the same bytes, left by a save that then failed, is enough.
void KeepIfDamaged(const LineSink& log) {
    namespace fs = std::filesystem;
    const fs::path path = CabinetsPath();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return;
    const std::string bytes = FileIo::ReadWholeFile(path);
    const std::string text = FileIo::DecodeText(bytes);
    if (TrimView(text).empty()) return;
    // A file that loaded whole but only through replacement characters (a name saved in another
    // encoding) would lose its original bytes to the save as well.
    const bool whole = Read(bytes).whole;
    if (whole && text == FileIo::SkipUtf8Bom(bytes)) return;

    const std::string prefix = "cabinets.json.damaged-";
    for (const fs::directory_entry& entry : fs::directory_iterator(Dir())) {
        const std::string name = FileIo::PathText(entry.path().filename());
        if (name.starts_with(prefix) && !name.ends_with(".tmp") && HoldsBytes(entry.path(), bytes)) return;
    }
    const std::string stamp = prefix + Clock::FormatLocal(Clock::Now(), "yyyyMMdd-HHmmss");
    std::string name = stamp;
    for (int n = 2; fs::exists(Dir() / name); ++n)
        name = stamp + "-" + std::to_string(n);
    FileIo::WriteFileAtomic(Dir() / name, bytes);
    Emit(log, std::string(whole ? "cabinets.json прочитан с заменой нечитаемых символов"
                                : "cabinets.json прочитан не целиком") +
                  ": перед записью прежний файл сохранён как " + name);
}

// Holds the cabinets lock for its lifetime. The folder is made first: the lock file lies in it. When
// another program holds the lock, `waiting` hears of it once before the wait begins.
class Lock {
public:
    explicit Lock(const Waiting& waiting) : lock_(Acquire(waiting)) {}

private:
    static Platform::FileLock Acquire(const Waiting& waiting) {
        FileIo::CreateFolders(Dir());
        try {
            if (waiting) {
                try {
                    return Platform::FileLock(LockPath(), std::chrono::milliseconds(0));
                } catch (const std::system_error& e) {
                    if (e.code() != std::errc::operation_would_block) throw;
                }
                waiting();
            }
            return Platform::FileLock(LockPath(), kLockPatience);
        } catch (const std::system_error& e) {
            // The user knows the cabinets file, not its lock: waiting in vain reads "занят другой
            // программой", a lock file that cannot be made the folder's own cause. A link in the lock's
            // place is the lock file's own: it is the one to remove.
            const bool link = e.code() == std::errc::too_many_symbolic_link_levels;
            throw FileIo::FileFailure("не записан файл", link ? LockPath() : CabinetsPath(), e.code());
        }
    }
    Platform::FileLock lock_;
};

// The list as the file holds it, for a change made under the lock. Unlike Load, a file that is there
// but cannot be read (a sharing violation, an I/O error) is no empty list: the change would write over
// every cabinet in it. A folder in the file's place gives nothing: there is no list to judge by, and
// as no save can replace a folder, nothing can be lost either; the save then names the cause.
std::optional<std::vector<HmCabinet>> ReadForChange() {
    namespace fs = std::filesystem;
    const fs::path path = CabinetsPath();
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return std::vector<HmCabinet>{};
    if (ec) throw FileIo::FileFailure("не прочитан файл", path, ec);
    if (fs::is_directory(status)) return std::nullopt;
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    // Read by read(), not through the stream buffer's copy, which takes a read error for the file's end.
    std::string bytes;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (!in.is_open() || in.bad()) {
        const int err = errno;
        throw FileIo::FileFailure(
            "не прочитан файл", path,
            err ? std::error_code(err, std::generic_category()) : std::make_error_code(std::errc::io_error));
    }
    return Read(bytes).list;
}

// Whether the list read for a change has lost the cabinet (another window deleted it meanwhile).
bool Gone(const std::optional<std::vector<HmCabinet>>& list, const std::string& id) {
    return list && std::none_of(list->begin(), list->end(), [&](const HmCabinet& c) { return c.Id == id; });
}

// Save with the lock held by the caller (whose lock made the folder).
void SaveLocked(const std::vector<HmCabinet>& cabinets, const LineSink& log) {
    std::vector<HmCabinet> stored = cabinets;
    for (HmCabinet& c : stored) {
        SecretMask::Remember(c.Token);
        if (c.TokenLocked())
            c.Token = c.LockedToken;
        else
            c.Token = Platform::ProtectToken(c.Token, KeyDir());
    }
    const std::string text = HmJson::WriteListHmCabinet(stored);
    KeepIfDamaged(log);
    FileIo::WriteFileAtomic(CabinetsPath(), text);
}

}  // namespace

std::filesystem::path Dir() {
    if (DirOverride) return *DirOverride;
    return Platform::UserDataRoot() / "Hollowmere";
}

std::filesystem::path DataDirFor(const HmCabinet& cabinet) {
    return Dir() / "data" / FileIo::PathFromUtf8(cabinet.Id);
}

std::filesystem::path DbPathFor(const HmCabinet& cabinet) {
    return DataDirFor(cabinet) / "fbs_kiz.db";
}

std::optional<std::string> ReadDataFile(const HmCabinet& cabinet, std::string_view name) noexcept {
    try {
        const std::filesystem::path path = DataDirFor(cabinet) / name;
        // A folder in the file's place would read as no bytes at all, which is not the file either.
        if (!std::filesystem::is_regular_file(path)) return std::nullopt;
        return FileIo::ReadWholeFile(path);
    } catch (...) {
        return std::nullopt;
    }
}

std::filesystem::path CabinetsPath() {
    return Dir() / "cabinets.json";
}

std::filesystem::path KeyDir() {
    if (DirOverride) return *DirOverride;
    return Platform::UserConfigRoot() / "hollowmere";
}

std::string IdFor(std::string_view token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(token.data(), token.size(), digest, &size, EVP_md5(), nullptr) != 1 || size < 6)
        throw HmError("MD5 is not available");
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned int i = 0; i < 6; ++i) {
        id += hex[digest[i] >> 4];
        id += hex[digest[i] & 0xF];
    }
    return id;
}

bool IsPlainFolderName(std::string_view id) noexcept {
    if (id.empty() || id == "." || id == "..") return false;
    // A NUL would cut the name short at the system's door, so it is refused like a separator; a name
    // the system keeps for itself (Windows: "CON", "nul.txt", a trailing dot) would open something else.
    return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos &&
           !Platform::IsReservedFileName(id);
}

std::vector<HmCabinet> Load() noexcept {
    try {
        const std::filesystem::path path = CabinetsPath();
        if (!std::filesystem::exists(path)) return {};
        return LoadText(FileIo::ReadWholeFile(path));
    } catch (...) {
        return {};
    }
}

std::optional<std::string> LoadGap() noexcept {
    try {
        const std::filesystem::path path = CabinetsPath();
        if (!std::filesystem::exists(path)) return std::nullopt;
        const std::string bytes = FileIo::ReadWholeFile(path);
        if (IsBlank(FileIo::DecodeText(bytes))) return std::nullopt;
        const ReadResult read = Read(bytes);
        if (read.whole) return std::nullopt;
        constexpr std::string_view kKept = ". Файл будет сохранён рядом при первом изменении списка.";
        if (!read.listed || read.unread.empty())
            return "cabinets.json повреждён, кабинеты из него не показаны" + std::string(kKept);
        // A screenful at most: the first few names, each cut, and how many more.
        constexpr std::size_t kNamed = 5;
        constexpr std::size_t kNameUnits = 60;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < read.unread.size() && i < kNamed; ++i) {
            const std::string_view name = TrimView(read.unread[i]);
            const std::string_view cut = Utf16Prefix(name, kNameUnits);
            names.push_back(name.empty() ? std::string("без названия")
                                         : "«" + std::string(cut) + (cut.size() < name.size() ? "…»" : "»"));
        }
        std::string text = "cabinets.json прочитан не целиком, не показаны кабинеты: " + Join(names, ", ");
        if (read.unread.size() > kNamed) text += " и ещё " + std::to_string(read.unread.size() - kNamed);
        return text + std::string(kKept);
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<HmCabinet> LoadText(std::string_view bytes) noexcept {
    return Read(bytes).list;
}

std::filesystem::path LockPath() {
    return Dir() / "cabinets.json.lock";
}

void Save(const std::vector<HmCabinet>& cabinets, const LineSink& log) {
    const Lock lock(Waiting{});
    SaveLocked(cabinets, log);
}

void Add(const HmCabinet& cabinet, const LineSink& log, const Waiting& waiting) {
    const Lock lock(waiting);
    std::vector<HmCabinet> list = ReadForChange().value_or(std::vector<HmCabinet>{});
    std::erase_if(list, [&](const HmCabinet& c) { return c.Id == cabinet.Id; });
    list.push_back(cabinet);
    SaveLocked(list, log);
}

bool Edit(const std::string& oldId, const HmCabinet& edited, const LineSink& log, const Waiting& waiting) {
    const Lock lock(waiting);
    std::optional<std::vector<HmCabinet>> read = ReadForChange();
    // Deleted by another window meanwhile: saving the edit would bring it back, token and all.
    if (Gone(read, oldId)) return false;
    std::vector<HmCabinet> list = std::move(read).value_or(std::vector<HmCabinet>{});
    const bool moved = MigrateData(oldId, edited.Id);
    try {
        std::erase_if(list, [&](const HmCabinet& c) { return c.Id == oldId || c.Id == edited.Id; });
        list.push_back(edited);
        SaveLocked(list, log);
    } catch (...) {
        // The file still lists the old id: its folder goes back there.
        if (moved) MigrateData(edited.Id, oldId);
        throw;
    }
    return true;
}

bool Delete(const HmCabinet& cabinet, const LineSink& log, const Waiting& waiting) {
    {
        const Lock lock(waiting);
        std::optional<std::vector<HmCabinet>> read = ReadForChange();
        // Already gone: whatever folder has its name now is none of this delete's business.
        if (Gone(read, cabinet.Id)) return false;
        std::vector<HmCabinet> list = std::move(read).value_or(std::vector<HmCabinet>{});
        std::erase_if(list, [&](const HmCabinet& c) { return c.Id == cabinet.Id; });
        SaveLocked(list, log);
    }
    // Only a plain folder name is a cabinet's folder; anything else could name "data" itself or a
    // folder outside it.
    if (!IsPlainFolderName(cabinet.Id)) return true;
    std::error_code ec;
    const std::filesystem::path dir = DataDirFor(cabinet);
    if (std::filesystem::exists(dir, ec)) std::filesystem::remove_all(dir, ec);
    return true;
}

bool Holds(const HmCabinet& cabinet) noexcept {
    try {
        return !Gone(ReadForChange(), cabinet.Id);
    } catch (...) {
        // Unreadable for now is not gone.
        return true;
    }
}

bool MigrateData(const std::string& oldId, const std::string& newId) noexcept {
    if (oldId == newId || oldId.empty() || newId.empty()) return false;
    if (!IsPlainFolderName(oldId) || !IsPlainFolderName(newId)) return false;
    try {
        std::error_code ec;
        const std::filesystem::path data = Dir() / "data";
        const std::filesystem::path from = data / FileIo::PathFromUtf8(oldId);
        const std::filesystem::path to = data / FileIo::PathFromUtf8(newId);
        if (!std::filesystem::is_directory(from, ec) || std::filesystem::exists(to, ec)) return false;
        std::filesystem::create_directories(data, ec);
        std::filesystem::rename(from, to, ec);
        return !ec;
    } catch (...) {
        // A half-done move is not repaired; the old folder simply stays unused.
        return false;
    }
}

}  // namespace hm::HmStore
