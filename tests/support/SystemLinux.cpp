/*
 * Linux side of the system helpers: Wine never applies, and an abort shows as 128 + SIGABRT. The
 * folder refusing new folders and the unreadable file are both symbolic links into /proc. The
 * folder-locking guard tries the immutable attribute first and falls back to a read-and-search
 * mode. It then probes with a real file to report whether the lock holds.
 */
#include "support/System.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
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
    // The original keeps its content under the name plus ".aside" until the destructor renames it
    // back.
    std::filesystem::rename(path_, path_.string() + ".aside");
    std::filesystem::create_symlink("/proc/self/mem", path_);
}

UnreadableFile::~UnreadableFile() {
    std::error_code ec;
    // When the path is no longer a link, a write has replaced it, so the aside copy is not
    // restored.
    if (!std::filesystem::is_symlink(path_, ec)) return;
    std::filesystem::remove(path_, ec);
    std::filesystem::rename(path_.string() + ".aside", path_, ec);
}

namespace {

// Sets or clears the folder's immutable attribute; false where the system refuses.
bool SetImmutable(const std::filesystem::path& folder, bool on) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes.
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

}  // namespace

FolderTakingNoFiles::FolderTakingNoFiles(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    // The mode is saved before anything changes, so that the destructor can restore it when the
    // fallback is used.
    perms_ = std::filesystem::status(folder_, ec).permissions();
    immutable_ = SetImmutable(folder_, true);
    if (!immutable_)
        std::filesystem::permissions(
            folder_,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
            ec);
    const std::filesystem::path probe = folder_ / ".hm-probe";
    // The lock counts as held only if the probe cannot be created; a probe that got made is
    // removed again.
    held_ = !std::ofstream(probe).is_open();
    if (!held_) std::filesystem::remove(probe, ec);
}

FolderTakingNoFiles::~FolderTakingNoFiles() {
    std::error_code ec;
    if (immutable_)
        SetImmutable(folder_, false);
    else
        std::filesystem::permissions(folder_, perms_, ec);
}

}  // namespace hm::test
