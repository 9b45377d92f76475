// The causes of failed file operations as the user reads them, on every system: the common causes in
// the program's own Russian words, anything else with its code and the system's text.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/Platform.h"

namespace {

TEST(FileErrorText, CommonCausesInTheProgramsWords) {
    const struct {
        int value;
        const char* text;
    } cases[] = {
        {EACCES, "нет прав доступа"},
        {EPERM, "нет прав доступа"},
        {ENOSPC, "на диске нет места"},
        {EROFS, "диск доступен только для чтения"},
        {ENOTDIR, "часть пути — не папка, а файл"},
        {EISDIR, "на месте файла — папка"},
        {EBUSY, "файл занят другой программой"},
        {EWOULDBLOCK, "файл занят другой программой"},
        {ENOENT, "папка или файл не найдены"},
        {EEXIST, "файл с таким именем уже есть"},
        {ELOOP, "на месте файла — символическая ссылка или петля ссылок; удалите ссылку"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hm::Platform::FileErrorText(std::error_code(c.value, std::generic_category())), c.text)
            << c.value;
    const std::string other = hm::Platform::FileErrorText(std::error_code(EDOM, std::generic_category()));
    EXPECT_TRUE(other.starts_with("системная ошибка " + std::to_string(EDOM) + " (")) << other;
}

}  // namespace
