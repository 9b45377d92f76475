#pragma once
// The operating-system layer: one interface, one implementation per system (PlatformLinux.cpp,
// PlatformWindows.cpp), chosen by the build. No other file asks which system it runs on.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

// Replaces `target` by the finished file `temp` of the same folder so that a power cut leaves either the
// old content or the new one: the new bytes reach the disk before the rename, and the rename itself is
// made durable. Throws std::system_error; `temp` is left in place on failure.
void CommitReplace(const std::filesystem::path& temp, const std::filesystem::path& target);

}  // namespace hm::Platform
