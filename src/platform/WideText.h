#pragma once
// Windows only (defined in PlatformWindows.cpp): the system's wide calls take UTF-16, every text of the
// program is UTF-8. Included by the Windows sources alone, so nothing here asks which system it runs on.
#include <string>
#include <string_view>

namespace hm::Platform {

// Invalid UTF-8 becomes U+FFFD, as the system converts it; empty in, empty out.
std::wstring Wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf8(std::wstring_view wide);

}  // namespace hm::Platform
