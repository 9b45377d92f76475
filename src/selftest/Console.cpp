#include "selftest/Console.h"

#include <cstdio>
#include <mutex>

namespace hm::Console {

void Line(std::string_view text) {
    static std::mutex mu;
    std::lock_guard lock(mu);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

LineSink Sink() {
    return [](std::string_view line) { Line(line); };
}

}  // namespace hm::Console
