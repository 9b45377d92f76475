// hm-test-installer: what the update tests serve as the installer (support/TestInstaller.h).
//
//   HM_TEST_INSTALLER_MARKER=FILE hm-test-installer [ARGUMENT...]
//
// Writes each argument and a line feed to FILE and exits with 0. The text goes to FILE.tmp first and is
// renamed into place, so a test that waits for FILE never reads half of it. Exits with 2 without the
// variable, with 3 when the file cannot be written.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "support/TestInstaller.h"

int main(int argc, char** argv) {
    const char* marker = std::getenv(hm::test::kInstallerMarkerVariable);
    if (!marker || !*marker) return 2;
    const std::filesystem::path target(marker);
    std::filesystem::path temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
        out.close();
        if (!out) return 3;
    }
    std::error_code error;
    std::filesystem::rename(temp, target, error);
    return error ? 3 : 0;
}
