#include "storage/DbError.h"

#include <SQLiteCpp/Exception.h>

#include "common/ErrorNamers.h"

namespace hm::DbError {

const char* Kind(const std::exception& e) noexcept {
    return dynamic_cast<const SQLite::Exception*>(&e) ? "SqliteError" : nullptr;
}

void NameInErrorKind() {
    static const bool named = (AddErrorKindNamer(&Kind), true);
    (void)named;
}

}  // namespace hm::DbError
