/*
 * Sets the marker variable for the object's lifetime through ScopedEnv, and polls for the marker
 * file the installer writes.
 */
#include "support/TestInstaller.h"

#include <chrono>
#include <thread>
#include <utility>

#include "common/FileIo.h"

namespace hm::test {

TestInstaller::TestInstaller(std::filesystem::path program, const std::filesystem::path& marker)
    : program_(std::move(program)),
      marker_(marker),
      variable_(kInstallerMarkerVariable, FileIo::PathText(marker)) {}

bool TestInstaller::WaitForMarker() const {
    using namespace std::chrono_literals;
    // Checks every 10 ms, at most 1000 times, which is about ten seconds.
    for (int i = 0; i < 1000 && !std::filesystem::exists(marker_); ++i)
        std::this_thread::sleep_for(10ms);
    return std::filesystem::exists(marker_);
}

}  // namespace hm::test
