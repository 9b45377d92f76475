#include <gtest/gtest.h>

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
    EXPECT_THROW(FileIo::WriteFileAtomic(target, "new"), IoError);
    EXPECT_EQ(test::ReadFile(target / "old"), "old");
    EXPECT_EQ(Entries(dir.path()), 1u);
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
