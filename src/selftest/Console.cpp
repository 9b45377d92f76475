#include "selftest/Console.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "common/SecretMask.h"

namespace hm::Console {

void Line(std::string_view text) {
    // A marketplace answer quoted in a line may echo the token.
    const std::string masked = SecretMask::Mask(text);
    static std::mutex mu;
    std::lock_guard lock(mu);
    // An empty text may carry no data pointer at all, which fwrite must not be given.
    if (!masked.empty()) std::fwrite(masked.data(), 1, masked.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

LineSink Sink() {
    return [](std::string_view line) { Line(line); };
}

}  // namespace hm::Console
