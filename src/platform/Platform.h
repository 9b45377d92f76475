#pragma once
// The operating-system layer: one interface, one implementation per system (PlatformLinux.cpp,
// PlatformWindows.cpp), chosen by the build. No other file asks which system it runs on.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hm::Platform {

// The per-user data folder's parent: Windows — the roaming application-data folder; Linux —
// $XDG_DATA_HOME, else ~/.local/share. The program's own folder "Hollowmere" goes below it.
std::filesystem::path UserDataRoot();
// The per-user configuration folder: Windows — the roaming application-data folder; Linux —
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path UserConfigRoot();
// The system's temporary folder.
std::filesystem::path TempDir();
// A short description of the operating system, e.g. "Linux 6.1.0-18-amd64 x86_64".
std::string OsDescription();
// A new random GUID as 32 lower-case hexadecimal digits without hyphens.
std::string NewGuidHex();

}  // namespace hm::Platform
