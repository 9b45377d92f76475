/*
 * Maps an exception to a short kind name. It tries the program's own HmError kinds first, then the
 * namers registered by other layers, then a fixed list of standard-library families, and falls
 * back to "Error". DescribeError puts that name in front of what().
 */
#include "common/Error.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "common/ErrorNamers.h"

namespace hm {

std::string ErrorKind(const std::exception& e) {
    if (auto* own = dynamic_cast<const HmError*>(&e)) return own->Kind();
    if (const char* named = NameFromLayers(e)) return named;
    // filesystem_error derives from system_error, so it must be tested first to get its own name.
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&e)) return "IoError";
    if (dynamic_cast<const std::system_error*>(&e)) return "SystemError";
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "OutOfMemory";
    if (dynamic_cast<const std::invalid_argument*>(&e)) return "ArgumentError";
    if (dynamic_cast<const std::out_of_range*>(&e)) return "RangeError";
    return "Error";
}

std::string DescribeError(const std::exception& e) {
    return ErrorKind(e) + ": " + e.what();
}

}  // namespace hm
