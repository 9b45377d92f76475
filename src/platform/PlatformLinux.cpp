#include <sys/utsname.h>

#include <cstdlib>

#include "platform/Platform.h"

namespace hm::Platform {

namespace {
std::filesystem::path Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
}

std::filesystem::path XdgOr(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    // The XDG rules ignore a relative path.
    if (v && *v == '/') return std::filesystem::path(v);
    return Home() / fallback;
}
}  // namespace

std::filesystem::path UserDataRoot() { return XdgOr("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path UserConfigRoot() { return XdgOr("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path TempDir() { return std::filesystem::temp_directory_path(); }

std::string OsDescription() {
    utsname u{};
    if (uname(&u) != 0) return "Linux";
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

}  // namespace hm::Platform
