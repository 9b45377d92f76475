/*
 * Maps the errno values of failed file operations to short Russian cause texts, with a numbered
 * fallback text for any other code. A caller can try its own codes first, then ErrnoCauseText, and
 * use OtherCauseText when that gives nothing.
 */
#include "platform/FileErrors.h"

#include <cerrno>

namespace hm::Platform {

std::optional<std::string> ErrnoCauseText(int value) {
    switch (value) {
        case EACCES:
        case EPERM:
            return "нет прав доступа";
        case ENOSPC:
            return "на диске нет места";
        case EROFS:
            return "диск доступен только для чтения";
        case ENOTDIR:
            return "часть пути — не папка, а файл";
        case EISDIR:
            return "на месте файла — папка";
        case EBUSY:
        case ETXTBSY:
        // The guard is needed because many systems give EAGAIN and EWOULDBLOCK one value, and two
        // equal case labels would not compile.
        case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
        case EAGAIN:
#endif
            return "файл занят другой программой";
        case ENOENT:
            return "папка или файл не найдены";
        case EEXIST:
            return "файл с таким именем уже есть";
        case ENAMETOOLONG:
            return "слишком длинный путь";
        case EIO:
            return "ошибка чтения или записи диска";
        case ELOOP:
            return kLinkText;
        default:
            return std::nullopt;
    }
}

std::string OtherCauseText(int code, const std::string& description) {
    // For example, code 42 with description "x" gives "системная ошибка 42 (x)"; with an empty
    // description it gives just "системная ошибка 42".
    return "системная ошибка " + std::to_string(code) + (description.empty() ? "" : " (" + description + ")");
}

}  // namespace hm::Platform
