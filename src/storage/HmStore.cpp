#include "storage/HmStore.h"

#include <openssl/evp.h>

#include <algorithm>
#include <system_error>

#include "common/Error.h"
#include "common/FileIo.h"
#include "common/Json.h"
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
    c.Inn = TextOf(element, "inn");
    c.Id = TextOf(element, "id");
    return c;
}

}  // namespace

std::filesystem::path Dir() {
    if (DirOverride) return *DirOverride;
    return Platform::UserDataRoot() / "Hollowmere";
}

std::filesystem::path DataDirFor(const HmCabinet& cabinet) {
    return Dir() / "data" / cabinet.Id;
}

std::filesystem::path DbPathFor(const HmCabinet& cabinet) {
    return DataDirFor(cabinet) / "fbs_kiz.db";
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
    // A NUL would cut the name short at the system's door, so it is refused like a separator.
    return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::vector<HmCabinet> Load() noexcept {
    std::vector<HmCabinet> list;
    try {
        const std::filesystem::path path = CabinetsPath();
        if (!std::filesystem::exists(path)) return list;
        const std::string bytes = FileIo::ReadWholeFile(path);
        const Json root = ParseJson(FileIo::SkipUtf8Bom(bytes));
        if (!root.IsArray()) return list;
        for (const Json& element : root.AsArray()) {
            HmCabinet c = ReadCabinet(element);
            if (!c.TokenLocked() && IsBlank(c.Token)) continue;
            if (IsBlank(c.Id) || !IsPlainFolderName(c.Id))
                // A token this account cannot open still needs a folder of its own: its stored text
                // is unique to it, where the empty plain token would be shared by all such cabinets.
                c.Id = IdFor(c.TokenLocked() ? c.LockedToken : c.Token);
            list.push_back(std::move(c));
        }
    } catch (...) {
        // A damaged file gives what was read before the damage.
    }
    return list;
}

void Save(const std::vector<HmCabinet>& cabinets) {
    std::vector<HmCabinet> stored = cabinets;
    for (HmCabinet& c : stored) {
        if (c.TokenLocked())
            c.Token = c.LockedToken;
        else
            c.Token = Platform::ProtectToken(c.Token, KeyDir());
    }
    const std::string text = HmJson::WriteListHmCabinet(stored);
    std::filesystem::create_directories(Dir());
    FileIo::WriteFileAtomic(CabinetsPath(), text);
}

void Delete(const HmCabinet& cabinet) {
    std::vector<HmCabinet> list = Load();
    std::erase_if(list, [&](const HmCabinet& c) { return c.Id == cabinet.Id; });
    Save(list);
    // Only a plain folder name is a cabinet's folder; anything else could name "data" itself or a
    // folder outside it.
    if (!IsPlainFolderName(cabinet.Id)) return;
    std::error_code ec;
    const std::filesystem::path dir = DataDirFor(cabinet);
    if (std::filesystem::exists(dir, ec)) std::filesystem::remove_all(dir, ec);
}

void MigrateData(const std::string& oldId, const std::string& newId) noexcept {
    if (oldId == newId || oldId.empty() || newId.empty()) return;
    if (!IsPlainFolderName(oldId) || !IsPlainFolderName(newId)) return;
    try {
        std::error_code ec;
        const std::filesystem::path data = Dir() / "data";
        const std::filesystem::path from = data / oldId;
        const std::filesystem::path to = data / newId;
        if (!std::filesystem::is_directory(from, ec) || std::filesystem::exists(to, ec)) return;
        std::filesystem::create_directories(data, ec);
        std::filesystem::rename(from, to, ec);
    } catch (...) {
        // A half-done move is not repaired; the old folder simply stays unused.
    }
}

}  // namespace hm::HmStore
