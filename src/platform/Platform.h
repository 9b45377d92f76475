#pragma once
// The operating-system layer: one interface, one implementation per system (PlatformLinux.cpp,
// PlatformWindows.cpp), chosen by the build. No other file asks which system it runs on.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace hm::Platform {

// The per-user data folder's parent: Windows — the roaming application-data folder (in a build configured
// with HM_TEST_ENDPOINTS, %HM_TEST_APPDATA% first); Linux — $XDG_DATA_HOME, else ~/.local/share. The
// program's own folder "Hollowmere" goes below it.
std::filesystem::path UserDataRoot();
// The per-user configuration folder: Windows — the roaming application-data folder (HM_TEST_APPDATA as
// above); Linux — $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path UserConfigRoot();
// The system's temporary folder.
std::filesystem::path TempDir();
// A short description of the operating system, e.g. "Linux 6.1.0-18-amd64 x86_64".
std::string OsDescription();
// One line to the platform's debug output: Windows — the debugger's trace (OutputDebugString), and the
// standard error when the program has one; Linux — the standard error. Never throws.
void DebugTrace(std::string_view line) noexcept;
// Hands the heap memory the program has freed back to the system. A command that lets go of a large
// cabinet's cards and rows leaves that memory free inside the heap, and a heap of many threads keeps it
// spread over the threads' arenas, where the next command's threads do not reuse it: without this the
// program would stay at the size of its largest moment, and grow with every repeat. Linux (glibc):
// malloc_trim over every arena; Windows: the C runtime's _heapmin and HeapCompact of the process heap.
// It walks the whole heap: call it off the UI thread. Never throws.
void ReleaseFreedMemory() noexcept;
// The program's arguments as UTF-8, without the program's own name. Windows reads them from the wide
// command line (the narrow argv is in the ANSI code page, where a Cyrillic name arrives as "???");
// Linux takes argv as it is.
std::vector<std::string> Arguments(int argc, char** argv);
// Makes the console show the UTF-8 the program writes: Windows switches the console's output code page
// (and a window program started from a console, whose output goes nowhere, writes to that console);
// Linux has nothing to do. Never throws.
void UseUtf8Console() noexcept;
// Whether the system refuses `name` as a plain file or folder name, or reads it as something else:
// Windows — the device names (CON, NUL, COM1, … with or without an extension), a trailing dot or space,
// the characters <>:"/\|?* and control characters (IsWindowsReservedName); Linux — none.
bool IsReservedFileName(std::string_view name) noexcept;
// The Windows rule on its own, so every system can check it.
bool IsWindowsReservedName(std::string_view name) noexcept;

// The local wall-clock fields of a moment, by the system's thread-safe conversion; false when the
// system cannot convert it (Windows: before 1970 or after 3000).
bool LocalTime(std::time_t t, std::tm& out) noexcept;

// A new random GUID as 32 lower-case hexadecimal digits without hyphens.
std::string NewGuidHex();
// Starts a program file and does not wait for it, with the given arguments and no shell in between.
// Linux: the file is made executable and started in a session of its own, its standard streams on
// /dev/null. Windows: through the shell's "open", so the file may ask for elevation. Throws when it
// cannot be started (the user declining elevation included).
void StartDetached(const std::filesystem::path& file, const std::vector<std::string>& args);

// Token protection for the current user. A protected value is text that starts with a short mark
// ("hmp1:" AES-256-GCM under the per-user key file, "hmd1:" the Windows data-protection service), so it
// is told apart from a plain token of an older file. keyDir is where the key file lives on systems that
// keep one (Linux: "token.key", mode 0600, made on the first ProtectToken); Windows ignores it.
bool IsProtectedToken(std::string_view stored) noexcept;
// Throws when protection is unavailable; never returns the plain text.
std::string ProtectToken(std::string_view plain, const std::filesystem::path& keyDir);
// Nothing when the value cannot be unprotected here (another account's or machine's key, a lost key,
// damaged text). Never throws.
std::optional<std::string> UnprotectToken(std::string_view stored,
                                          const std::filesystem::path& keyDir) noexcept;
// Why no token can be protected or opened here, in words that say what to do (a key file that exists
// but is no key: it is never replaced behind the user's back); nothing when protection works or the key
// is merely not made yet. Windows keeps no key file: always nothing there.
std::optional<std::string> TokenKeyProblem(const std::filesystem::path& keyDir) noexcept;

// A file made new for the caller: never an existing file and never the target of a link planted at its
// name. Linux: open with O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600 for Access::OwnerOnly, else 0666 less the
// umask; Windows: CreateFileW with CREATE_NEW, shared with nobody while it is open (the folder's access
// rules apply either way). Failures throw std::system_error with the system's code (FileErrorText).
class NewFile {
public:
    enum class Access { OwnerOnly, Default };
    NewFile(const std::filesystem::path& path, Access access);
    // Closes a file that Close did not; a failure there is ignored.
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Writes all the bytes.
    void Write(std::string_view bytes);
    // Closes the file; throws when the system reports that the last bytes did not reach it.
    void Close();

private:
    std::intptr_t handle_ = -1;  // a descriptor on Linux, a HANDLE on Windows
    bool open_ = false;
};

// An exclusive lock between processes (and between threads of one process) on the lock file `path`,
// held for the object's lifetime: Linux flock, Windows LockFileEx on the file's first byte. The file is
// created when missing and never removed; its content is never read. A holder that does not let go
// within `patience` (real time, since the wait is for another program) makes the constructor throw
// std::system_error with the code std::errc::operation_would_block; a lock file that cannot be opened,
// the system's code. A process that ends, however it ends, lets go.
class FileLock {
public:
    FileLock(const std::filesystem::path& path, std::chrono::milliseconds patience);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    std::intptr_t handle_ = -1;
};

// What a failed file operation's code means, in the program's own Russian words for the common causes
// (no permission, disk full, read-only, not a folder, locked by another program, missing, existing),
// else the system's own description with the code. Codes of the generic category are errno values;
// those of the system category are the system's own (Linux: errno, Windows: GetLastError).
std::string FileErrorText(const std::error_code& code);

// Replaces `target` by the finished file `temp` of the same folder so that a power cut leaves either the
// old content or the new one: the new bytes reach the disk before the rename, and the rename itself is
// made durable. Throws std::system_error; `temp` is left in place on failure.
void CommitReplace(const std::filesystem::path& temp, const std::filesystem::path& target);

}  // namespace hm::Platform
