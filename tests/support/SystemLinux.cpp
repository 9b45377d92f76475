#include "support/System.h"

#include <csignal>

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

}  // namespace hm::test
