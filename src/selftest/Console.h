#pragma once
// Console output of the checks: lines on the standard output, UTF-8.
#include <string_view>

#include "common/LineSink.h"

namespace hm::Console {

void Line(std::string_view text = {});
// A sink that writes each line it receives to the standard output.
LineSink Sink();

}  // namespace hm::Console
