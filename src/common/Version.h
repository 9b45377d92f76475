#pragma once
// The running program's version, set once by the build (HM_VERSION from the project version). The update
// check compares against it and every telemetry entry carries it.
#include <string_view>

namespace hm {

inline constexpr std::string_view kProgramVersion = HM_VERSION;

}  // namespace hm
