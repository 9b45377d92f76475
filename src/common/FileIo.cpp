/*
 * Reads whole files, converts paths to and from UTF-8, and replaces files atomically. A replace
 * writes a randomly named twin in the same folder, then Platform::CommitReplace puts it over the
 * target. Old twins are swept first. Each failure becomes an IoError built by FileFailure, which
 * names the target path.
 */
#include "common/FileIo.h"

#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "common/Error.h"
#include "common/Text.h"
#include "platform/Platform.h"

namespace hm::FileIo {

namespace {

// Produces 16 lowercase hex digits from one 64-bit draw, lowest nibble first, matching
// RemoveStaleTemporaries' default of 16 digits. Each thread has its own generator, seeded once.
std::string RandomSuffix() {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::uint64_t v = gen();
    std::string out;
    for (int i = 0; i < 16; ++i, v >>= 4)
        out += hex[v & 0xF];
    return out;
}

}  // namespace

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IoError("cannot open " + PathText(path));
    std::ostringstream ss;
    ss << in.rdbuf();
    // Only badbit is treated as a failure; an empty file reads back as an empty string.
    if (in.bad()) throw IoError("cannot read " + PathText(path));
    return std::move(ss).str();
}

std::string PathText(const std::filesystem::path& path) {
    // u8string gives the UTF-8 bytes whatever the system code page is; they are copied unchanged
    // into a narrow string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string_view SkipUtf8Bom(std::string_view text) noexcept {
    // Only one leading mark is removed; a second mark stays in the text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

std::string DecodeText(std::string_view bytes) {
    return ToValidUtf8(SkipUtf8Bom(bytes));
}

void WriteFileAtomic(const std::filesystem::path& path, std::string_view content) {
    // The sweep runs before this save's twin exists, so it cannot remove the twin.
    RemoveStaleTemporaries(path, kStaleTemporaryAge);
    // The temporary file lies in the same folder, so the rename never crosses a file system.
    std::string suffix = RandomSuffix();
    // For "data.json" the twin is "data.json.<16 hex>.tmp", the exact shape the sweep recognises.
    suffix.insert(0, 1, '.');
    suffix += ".tmp";
    std::filesystem::path temp = path;
    temp += suffix;
    // Removal failures are absorbed into ec, so the thrown IoError always carries the write or
    // commit error, never the cleanup one.
    std::error_code ec;
    try {
        Platform::NewFile out(temp, Platform::NewFile::Access::Default);
        out.Write(content);
        out.Close();
    } catch (const std::system_error& e) {
        std::filesystem::remove(temp, ec);
        // The user knows the file, not its temporary twin.
        throw FileFailure("не записан файл", path, e.code());
    }
    try {
        Platform::CommitReplace(temp, path);
    } catch (const std::system_error& e) {
        std::filesystem::remove(temp, ec);
        throw FileFailure("не записан файл", path, e.code());
    }
}

void RemoveStaleTemporaries(const std::filesystem::path& path, std::chrono::minutes age,
                            std::size_t hexDigits, std::string_view suffix) noexcept {
    namespace fs = std::filesystem;
    try {
        // A bare file name has an empty parent, which becomes "." so that the current folder is
        // scanned.
        const std::string prefix = PathText(path.filename()) + ".";
        fs::path folder = path.parent_path();
        if (folder.empty()) folder = ".";
        std::error_code ec;
        // File times are the file system's, not the program's clock.
        const auto now = fs::file_time_type::clock::now();
        // A listing error ends the scan quietly; the twins that were already handled stay removed.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = PathText(it->path().filename());
            // Example: for "data.json" the prefix is "data.json." (10 characters), so a twin is
            // exactly 10 + 16 + 4 = 30 characters long.
            if (name.size() != prefix.size() + hexDigits + suffix.size() || !name.starts_with(prefix) ||
                !name.ends_with(suffix))
                continue;
            const std::string_view hex = std::string_view(name).substr(prefix.size(), hexDigits);
            if (hex.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
            std::error_code entryEc;
            if (!it->is_regular_file(entryEc)) continue;
            const auto written = it->last_write_time(entryEc);
            // A twin whose time cannot be read, or that is younger than age, is kept.
            if (entryEc || now - written < age) continue;
            fs::remove(it->path(), entryEc);
        }
    } catch (...) {
        // Leftovers cost disk space, never a save.
    }
}

// Returns the error rather than throwing it, so callers write throw FileFailure(...).
IoError FileFailure(std::string_view what, const std::filesystem::path& path, const std::error_code& code) {
    return IoError(std::string(what) + " " + PathText(path) + ": " + Platform::FileErrorText(code));
}

void CreateFolders(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // An existing folder is not an error; create_directories reports success for it.
    if (ec) throw FileFailure("не создана папка", path, ec);
}

}  // namespace hm::FileIo
