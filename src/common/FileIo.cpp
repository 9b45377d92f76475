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
    if (in.bad()) throw IoError("cannot read " + PathText(path));
    return std::move(ss).str();
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string_view SkipUtf8Bom(std::string_view text) noexcept {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

std::string DecodeText(std::string_view bytes) {
    return ToValidUtf8(SkipUtf8Bom(bytes));
}

void WriteFileAtomic(const std::filesystem::path& path, std::string_view content) {
    // The temporary file lies in the same folder, so the rename never crosses a file system.
    std::string suffix = RandomSuffix();
    suffix.insert(0, 1, '.');
    suffix += ".tmp";
    std::filesystem::path temp = path;
    temp += suffix;
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        if (!out) {
            std::filesystem::remove(temp, ec);
            throw IoError("cannot write " + PathText(temp));
        }
    }
    try {
        Platform::CommitReplace(temp, path);
    } catch (const std::system_error& e) {
        std::filesystem::remove(temp, ec);
        throw IoError("cannot replace " + PathText(path) + ": " + e.what());
    }
}

}  // namespace hm::FileIo
