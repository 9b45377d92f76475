#include "support/System.h"

namespace hm::test {

bool RunningUnderWine() {
    return false;
}

std::filesystem::path FolderTakingNoFolders(const std::filesystem::path& parent) {
    const std::filesystem::path folder = parent / "no\nfolders";
    std::filesystem::create_directory_symlink("/proc", folder);
    return folder;
}

}  // namespace hm::test
