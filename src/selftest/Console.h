#pragma once
// Console output of the checks: lines on the standard output, UTF-8.
#include <string_view>

#include "common/LineSink.h"

namespace hm::Console {

void Line(std::string_view text = {});
// A sink that writes each line it receives to the standard output.
LineSink Sink();

// The verdict words of the checks' lines.
inline const char* Verdict(bool ok) {
    return ok ? "ок" : "ОШИБКА";
}
// A boolean as the reports print it.
inline const char* Bool(bool b) {
    return b ? "True" : "False";
}

}  // namespace hm::Console
