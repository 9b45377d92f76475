// Linux's own codes: the system category holds errno values too, and a full quota is a full disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "platform/Platform.h"

namespace {

TEST(FileErrorTextLinux, SystemCodesAreErrnoValues) {
    EXPECT_EQ(hm::Platform::FileErrorText(std::error_code(EACCES, std::system_category())),
              "нет прав доступа");
    EXPECT_EQ(hm::Platform::FileErrorText(std::error_code(EDQUOT, std::generic_category())),
              "на диске нет места (исчерпана квота)");
}

}  // namespace
