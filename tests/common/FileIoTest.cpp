#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/Error.h"
#include "common/FileIo.h"
#include "support/TempDir.h"

using namespace hm;
namespace fs = std::filesystem;

namespace {
std::size_t Entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}
}  // namespace

TEST(FileIo, ReplacesWholeFilesAndLeavesNoTemporary) {
    test::TempDir dir;
    const fs::path file = dir.path() / "f.json";
    FileIo::WriteFileAtomic(file, std::string("first\0bytes", 11));
    EXPECT_EQ(FileIo::ReadWholeFile(file), std::string("first\0bytes", 11));
    FileIo::WriteFileAtomic(file, "");
    EXPECT_EQ(FileIo::ReadWholeFile(file), "");
    FileIo::WriteFileAtomic(file, "second");
    EXPECT_EQ(FileIo::ReadWholeFile(file), "second");
    EXPECT_EQ(Entries(dir.path()), 1u);
}

TEST(FileIo, AFailedWriteKeepsWhatWasThere) {
    test::TempDir dir;
    // No folder: nothing is created anywhere.
    EXPECT_THROW(FileIo::WriteFileAtomic(dir.path() / "missing" / "f", "x"), IoError);
    EXPECT_EQ(Entries(dir.path()), 0u);

    // The rename cannot replace a folder: the folder and its content stay, the temporary goes.
    const fs::path target = dir.path() / "target";
    fs::create_directories(target);
    test::WriteFile(target / "old", "old");
    try {
        FileIo::WriteFileAtomic(target, "new");
        ADD_FAILURE() << "a folder was replaced";
    } catch (const IoError& e) {
        // The file the user knows, never its temporary twin.
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with("не записан файл " + FileIo::PathText(target) + ": ")) << message;
        EXPECT_EQ(message.find(".tmp"), std::string::npos) << message;
    }
    EXPECT_EQ(test::ReadFile(target / "old"), "old");
    EXPECT_EQ(Entries(dir.path()), 1u);
}

// A process killed in the middle of a save leaves its temporary twin; the next save of the same file
// removes the twins old enough to be nobody's save in progress, and nothing else.
TEST(FileIo, ASaveRemovesItsOwnStaleTemporaries) {
    test::TempDir dir;
    const fs::path file = dir.path() / "find_cache.json";
    const auto now = fs::file_time_type::clock::now();
    const struct {
        const char* name;
        std::chrono::minutes age;
        bool removed;
    } cases[] = {
        {"find_cache.json.0123456789abcdef.tmp", std::chrono::minutes(60), true},
        {"find_cache.json.fedcba9876543210.tmp", FileIo::kStaleTemporaryAge + std::chrono::minutes(1), true},
        {"find_cache.json.aaaaaaaaaaaaaaaa.tmp", std::chrono::minutes(1), false},    // perhaps a save now
        {"gtin_excise.json.0123456789abcdef.tmp", std::chrono::minutes(60), false},  // another file's
        {"find_cache.json.0123.tmp", std::chrono::minutes(60), false},
        {"find_cache.json.00000000000000AB.tmp", std::chrono::minutes(60), false},
        {"find_cache.json.damaged-20240101-120000", std::chrono::minutes(60), false},
    };
    for (const auto& c : cases) {
        test::WriteFile(dir.path() / c.name, std::string(1000, 'x'));
        fs::last_write_time(dir.path() / c.name, now - c.age);
    }
    FileIo::WriteFileAtomic(file, "new");
    EXPECT_EQ(test::ReadFile(file), "new");
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed) << c.name;
}

TEST(FileIo, ReadingAndTheByteOrderMark) {
    test::TempDir dir;
    EXPECT_THROW(FileIo::ReadWholeFile(dir.path() / "none"), IoError);
    EXPECT_EQ(FileIo::SkipUtf8Bom("\xEF\xBB\xBF[1]"), "[1]");
    EXPECT_EQ(FileIo::SkipUtf8Bom("\xEF\xBB[1]"), "\xEF\xBB[1]");
    EXPECT_EQ(FileIo::SkipUtf8Bom(""), "");
    // Read as text: the mark goes, and a byte of another encoding is one replacement character.
    EXPECT_EQ(FileIo::DecodeText("\xEF\xBB\xBF[\"\xC0\"]"), "[\"\uFFFD\"]");
    EXPECT_EQ(FileIo::DecodeText("\xEF\xBB\xBF\xEF\xBB\xBF"), "\xEF\xBB\xBF");  // only the leading one
}
