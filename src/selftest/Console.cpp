#include "selftest/Console.h"

#include <cstdio>
#include <mutex>

namespace hm::Console {

void Line(std::string_view text) {
    static std::mutex mu;
    std::lock_guard lock(mu);
    // An empty text may carry no data pointer at all, which fwrite must not be given.
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

LineSink Sink() {
    return [](std::string_view line) { Line(line); };
}

}  // namespace hm::Console
