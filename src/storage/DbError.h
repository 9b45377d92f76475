#pragma once
// The database library's failures under the short name that every failure carries in telemetry and in
// the checks' texts: "SqliteError". Common links no database, so storage names them for ErrorKind.
#include <exception>

namespace hm::DbError {

// "SqliteError" for an exception of the database library, nullptr for any other.
const char* Kind(const std::exception& e) noexcept;

// Adds Kind to ErrorKind's namers, once however often it is called. The writer's Open calls it before
// its connection exists: the database failures that leave storage all come from such a connection.
void NameInErrorKind();

}  // namespace hm::DbError
