#pragma once
// What the tests need to know about the system they run on, or need made on it: one .cpp per system.
#include <cstdint>
#include <filesystem>

namespace hm::test {

// Whether this is Windows as Wine provides it, where some of Windows' own work is not done as Windows
// does it (always false on Linux).
bool RunningUnderWine();

// Whether a process ended as one that gave up on itself (abort(), or Qt's fatal message): Linux reports
// the signal (128 + SIGABRT); on Windows abort() ends with 3 and a fail-fast, which Qt's fatal message
// makes, with STATUS_STACK_BUFFER_OVERRUN (Windows) or STATUS_FAIL_FAST_EXCEPTION (Wine).
bool IsAbortExit(int exitCode);

// A folder in which nobody may create a file or folder, for checks that must fail to make their
// temporary folder; made below `parent` where the system allows. Linux: "no\nfolders", a link to /proc,
// whose line break a message quoting it must keep off its own line. Windows: "no folders", whose access
// list refuses new entries to everybody (a name cannot hold a line break there); under Wine, which keeps
// access lists without enforcing them, the host's /proc through Wine's drive for it.
std::filesystem::path FolderTakingNoFolders(const std::filesystem::path& parent);

// While it lives, the file at `path` is there but cannot be read; afterwards it is as it was, unless a
// write replaced it meanwhile. Linux: the file waits aside and a link to /proc/self/mem takes its
// place, whose first page no process has mapped, so a read fails with an I/O error while a rename over
// the link works as over any file. Windows: the file is held open shared with nobody, as another
// program's sharing violation.
class UnreadableFile {
public:
    explicit UnreadableFile(std::filesystem::path path);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

private:
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;
};

// While it lives, no file can be added to the folder or removed from it, by this process either, even
// when it runs as root; afterwards the folder is as it was. Linux: the immutable attribute, which stops
// root as well (setting it takes root's capability for it), else the mode r-x, which stops everybody
// else. Windows: not made (Held is false); the folder is left alone.
class FolderTakingNoFiles {
public:
    explicit FolderTakingNoFiles(std::filesystem::path folder);
    ~FolderTakingNoFiles();
    FolderTakingNoFiles(const FolderTakingNoFiles&) = delete;
    FolderTakingNoFiles& operator=(const FolderTakingNoFiles&) = delete;

    // Whether a file made in the folder was refused just now: a test that needs the refusal skips
    // without it.
    bool Held() const noexcept { return held_; }

private:
    std::filesystem::path folder_;
    bool immutable_ = false;
    bool held_ = false;
    std::filesystem::perms perms_{};
};

}  // namespace hm::test
