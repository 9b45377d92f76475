#pragma once
// hm-test-installer (tests/installer), the update tests' installer: served as the download, checked and
// started by the program as it would start a real one, it writes the arguments it got, one a line, to
// the marker file that HM_TEST_INSTALLER_MARKER names, and exits. Its environment is the program's, and
// the program's is the test's, so the variable set here reaches it however the program starts it.
#include <filesystem>

#include "support/Process.h"

namespace hm::test {

inline constexpr const char* kInstallerMarkerVariable = "HM_TEST_INSTALLER_MARKER";

class TestInstaller {
public:
    // `program` is the built hm-test-installer; HM_TEST_INSTALLER_MARKER names `marker` while this lives.
    TestInstaller(std::filesystem::path program, const std::filesystem::path& marker);
#ifdef HM_TEST_INSTALLER_PATH
    explicit TestInstaller(const std::filesystem::path& marker)
        : TestInstaller(HM_TEST_INSTALLER_PATH, marker) {}
#endif

    // The file to serve as the installer.
    const std::filesystem::path& Program() const {
        return program_;
    }
    const std::filesystem::path& Marker() const {
        return marker_;
    }
    // Waits up to ten seconds for the marker; the installer puts it in place whole.
    bool WaitForMarker() const;

private:
    std::filesystem::path program_;
    std::filesystem::path marker_;
    ScopedEnv variable_;
};

}  // namespace hm::test
