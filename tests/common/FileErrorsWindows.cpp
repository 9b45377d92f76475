// Windows' own codes, as GetLastError gives them.
#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "platform/Platform.h"

namespace {

// Each common cause is given here by its Windows system code, and several codes share one text:
// both disk-full codes give the same message, as do the sharing and lock violations.
TEST(FileErrorTextWindows, SystemCodesOfTheCommonCauses) {
    const struct {
        int value;
        const char* text;
    } cases[] = {
        {5, "нет прав доступа"},                  // ERROR_ACCESS_DENIED
        {112, "на диске нет места"},              // ERROR_DISK_FULL
        {39, "на диске нет места"},               // ERROR_HANDLE_DISK_FULL
        {19, "диск доступен только для чтения"},  // ERROR_WRITE_PROTECT
        {267, "часть пути — не папка, а файл"},   // ERROR_DIRECTORY
        {32, "файл занят другой программой"},     // ERROR_SHARING_VIOLATION
        {33, "файл занят другой программой"},     // ERROR_LOCK_VIOLATION
        {3, "папка или файл не найдены"},         // ERROR_PATH_NOT_FOUND
        {80, "файл с таким именем уже есть"},     // ERROR_FILE_EXISTS
        {1921, "на месте файла — символическая ссылка или петля ссылок; удалите ссылку"},  // a loop of links
    };
    // The system category makes each value read as a Windows code, not as an errno value.
    for (const auto& c : cases)
        EXPECT_EQ(hm::Platform::FileErrorText(std::error_code(c.value, std::system_category())), c.text)
            << c.value;
    // A code outside the table falls back to the general text, which starts with the program's
    // prefix and then the number itself.
    EXPECT_TRUE(hm::Platform::FileErrorText(std::error_code(87, std::system_category()))
                    .starts_with("системная ошибка 87"));
}

}  // namespace
