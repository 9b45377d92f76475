#include "selftest/TempFolder.h"

#include <string>
#include <system_error>

#include "platform/Platform.h"

namespace hm {

TempFolder::TempFolder(std::string_view prefix)
    : path_(Platform::TempDir() / (std::string(prefix) + Platform::NewGuidHex())) {}

TempFolder::~TempFolder() {
    // A file still held open elsewhere must not turn the end of a check into a failure.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace hm
