#pragma once
// The database library's failures under the short name that every failure carries in telemetry and in
// the checks' texts: "SqliteError". Common links no database, so storage names them for ErrorKind.
// And the same failures in the seller's words: what is wrong with which file, and what to do about it.
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/Error.h"

namespace hm::DbError {

// "SqliteError" for an exception of the database library, nullptr for any other.
const char* Kind(const std::exception& e) noexcept;

// Adds Kind to ErrorKind's namers, once however often it is called. The writer's Open calls it before
// its connection exists: the database failures that leave storage all come from such a connection.
void NameInErrorKind();

// A failure of the order-mark database told as the seller reads it. It keeps the database's short name:
// telemetry groups it with the failures it stands for.
class Failure : public HmError {
public:
    using HmError::HmError;
    const char* Kind() const noexcept override { return "SqliteError"; }
};

// The cause and the way forward for a failure of the database file `db`, chosen by the database's
// extended result code (a code of -1 names no cause: the library's own message is then shown).
// `message` is the library's message, used only for a code that no text below stands for.
std::string Explain(int extendedCode, const std::filesystem::path& db, std::string_view message);
// Explain for an exception of the database library; nothing for any other exception.
std::optional<std::string> Explain(const std::exception& e, const std::filesystem::path& db);

// A failure of the database library at `db` as a Failure in the seller's words; any other failure as
// it was.
std::exception_ptr InSellerWords(const std::exception_ptr& error, const std::filesystem::path& db);

}  // namespace hm::DbError
