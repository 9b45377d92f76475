#pragma once
// Short names for the exceptions of libraries that common does not link. The layer that brings such a
// library in adds a namer for its exceptions (storage names the database's), and ErrorKind asks the
// namers after the program's own kinds.
#include <exception>

namespace hm {

// The short name of an exception of the namer's own library, or nullptr for any other exception.
using ErrorKindNamer = const char* (*)(const std::exception& e) noexcept;

// Adds the namer; adding it again changes nothing. Any thread may add while another names.
void AddErrorKindNamer(ErrorKindNamer namer);

// The name that the first namer knowing the exception gives, or nullptr when none knows it.
const char* NameFromLayers(const std::exception& e);

}  // namespace hm
