// The names Windows keeps for itself, checked on every system, and the UTF-8 form of paths.
#include <gtest/gtest.h>

#include <string>

#include "common/FileIo.h"
#include "platform/Platform.h"

namespace hm::test {
namespace {

// The check runs on every system, not only Windows. Device names match in any case, with an
// extension ("aux.txt") or a space before one ("PRN .log"). Longer look-alikes such as CONSOLE,
// COM10 and LPTX are allowed.
TEST(FileNames, WindowsReservesDevicesTrailingDotsAndSpacesAndSomeCharacters) {
    struct Case {
        const char* name;
        bool reserved;
    };
    // The empty name, a trailing dot or space, any of the listed punctuation, a slash of either
    // kind and a control character such as tab all count as reserved.
    const Case cases[] = {
        {"3f2a9c01bd44", false}, {"Опт", false},     {"CONSOLE", false}, {"COM10", false}, {"LPTX", false},
        {"a.b", false},          {".hidden", false}, {"con", true},      {"CON", true},    {"Nul", true},
        {"aux.txt", true},       {"PRN .log", true}, {"COM1", true},     {"lpt9", true},   {"COM0", true},
        {"COM\xC2\xB9", true},   {"name.", true},    {"name ", true},    {"", true},       {"a<b", true},
        {"a>b", true},           {"a:b", true},      {"a\"b", true},     {"a|b", true},    {"a?b", true},
        {"a*b", true},           {"a/b", true},      {"a\\b", true},     {"a\tb", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::IsWindowsReservedName(c.name), c.reserved) << c.name;
}

// Cyrillic letters and guillemets must survive the trip into a path and back, and so must the
// single components taken from it.
TEST(FileNames, PathsTravelAsUtf8BothWays) {
    const std::string text = "/tmp/Кабинет «Опт»/fbs_kiz.db";
    const std::filesystem::path path = FileIo::PathFromUtf8(text);
    EXPECT_EQ(FileIo::PathText(path), text);
    EXPECT_EQ(FileIo::PathText(path.filename()), "fbs_kiz.db");
    EXPECT_EQ(FileIo::PathText(path.parent_path().filename()), "Кабинет «Опт»");
}

}  // namespace
}  // namespace hm::test
