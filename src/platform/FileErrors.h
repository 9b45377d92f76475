#pragma once
// The causes of failed file operations that both systems report through errno values (the C runtime's
// own on Windows), in the program's words. Each system's FileErrorText adds its own codes.
#include <optional>
#include <string>

namespace hm::Platform {

// A file's place taken by a symbolic link the program does not follow, or by a loop of links.
inline constexpr const char* kLinkText =
    "на месте файла — символическая ссылка или петля ссылок; удалите ссылку";

// The Russian text of a common errno cause; nothing for any other value.
std::optional<std::string> ErrnoCauseText(int value);

// Any other cause: "системная ошибка <code> (<the system's description>)", without the brackets when the
// system has no description.
std::string OtherCauseText(int code, const std::string& description);

}  // namespace hm::Platform
