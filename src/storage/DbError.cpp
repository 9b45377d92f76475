#include "storage/DbError.h"

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include "common/ErrorNamers.h"
#include "common/FileIo.h"

namespace hm::DbError {

namespace {

// Whatever broke the file, removing it loses nothing that the marketplace does not still hold.
constexpr const char* kRemoveAndCollect =
    "Удалите его и соберите ленту и архив заново — собранные связки вернутся при следующем сборе.";

}  // namespace

const char* Kind(const std::exception& e) noexcept {
    return dynamic_cast<const SQLite::Exception*>(&e) ? "SqliteError" : nullptr;
}

void NameInErrorKind() {
    static const bool named = (AddErrorKindNamer(&Kind), true);
    (void)named;
}

std::string Explain(int extendedCode, const std::filesystem::path& db, std::string_view message) {
    const std::string file = FileIo::PathText(db);
    const std::string folder = FileIo::PathText(db.parent_path());
    // The primary code is the low byte; the extended part only narrows it down.
    switch (extendedCode < 0 ? -1 : extendedCode & 0xFF) {
        case SQLITE_CORRUPT:
            return "файл базы " + file + " повреждён. " + kRemoveAndCollect;
        case SQLITE_NOTADB:
            return "файл " + file + " — не база Hollowmere или повреждён. " + kRemoveAndCollect;
        case SQLITE_FULL:
            return "на диске не хватает места для базы " + file +
                   ". Освободите место на диске и соберите ленту и архив заново — уже собранное сохранится.";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "база " + file +
                   " занята другой программой или другим окном Hollowmere. Закройте их и повторите.";
        case SQLITE_READONLY:
            return "нет прав на запись в папку " + folder +
                   " (или в файлы базы в ней). Дайте права на запись в эту папку и её файлы и повторите.";
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            // A database in the WAL journal needs its companion files beside it even to be read.
            return "не удаётся открыть базу " + file + ": нет доступа к ней или к папке " + folder +
                   " (в папке базы нужны права на запись — рядом с ней создаются файлы -wal и -shm). Дайте "
                   "права на запись в эту папку и повторите.";
        case SQLITE_IOERR:
            return "ошибка чтения или записи диска с базой " + file +
                   ". Проверьте диск; если ошибка повторится, удалите файл базы и соберите ленту и архив "
                   "заново.";
        case SQLITE_NOMEM:
            return "не хватило памяти для работы с базой " + file +
                   ". Закройте другие программы и повторите.";
        default:
            return "ошибка базы " + file + ": " + std::string(message) +
                   ". Если ошибка повторится, удалите файл базы и соберите ленту и архив заново.";
    }
}

std::optional<std::string> Explain(const std::exception& e, const std::filesystem::path& db) {
    const auto* failure = dynamic_cast<const SQLite::Exception*>(&e);
    if (!failure) return std::nullopt;
    // A failure made from a message alone has no extended code; its primary one may still name a cause.
    const int code =
        failure->getExtendedErrorCode() >= 0 ? failure->getExtendedErrorCode() : failure->getErrorCode();
    return Explain(code, db, failure->what());
}

std::exception_ptr InSellerWords(const std::exception_ptr& error, const std::filesystem::path& db) {
    if (!error) return error;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        if (auto text = Explain(e, db)) return std::make_exception_ptr(Failure(*text));
    } catch (...) {
    }
    return error;
}

}  // namespace hm::DbError
