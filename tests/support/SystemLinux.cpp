#include "support/System.h"

#include <csignal>
#include <system_error>
#include <utility>

namespace hm::test {

bool RunningUnderWine() {
    return false;
}

bool IsAbortExit(int exitCode) {
    return exitCode == 128 + SIGABRT;
}

std::filesystem::path FolderTakingNoFolders(const std::filesystem::path& parent) {
    const std::filesystem::path folder = parent / "no\nfolders";
    std::filesystem::create_directory_symlink("/proc", folder);
    return folder;
}

UnreadableFile::UnreadableFile(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::rename(path_, path_.string() + ".aside");
    std::filesystem::create_symlink("/proc/self/mem", path_);
}

UnreadableFile::~UnreadableFile() {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path_, ec)) return;
    std::filesystem::remove(path_, ec);
    std::filesystem::rename(path_.string() + ".aside", path_, ec);
}

}  // namespace hm::test
