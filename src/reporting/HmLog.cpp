#include "reporting/HmLog.h"

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "common/Clock.h"
#include "common/SecretMask.h"
#include "reporting/HmTelemetry.h"
#include "storage/HmStore.h"

namespace hm::HmLog {

namespace {

constexpr std::uintmax_t kSizeLimit = 1'048'576;

std::mutex& LogLock() {
    static std::mutex* mu = new std::mutex;
    return *mu;
}

void Append(std::string_view message) {
    std::lock_guard guard(LogLock());
    // Stamped under the lock, so the lines of concurrent writers stay in time order.
    std::string line = Clock::FormatLocal(Clock::Now(), "dd.MM.yyyy HH:mm:ss");
    line += ' ';
    line += message;
    line += "\r\n";

    const auto path = Path();
    std::filesystem::create_directories(path.parent_path());
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && size > kSizeLimit) std::filesystem::remove(path);
    }
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace

std::filesystem::path Path() {
    return HmStore::Dir() / "update.log";
}

void Write(std::string_view message) noexcept {
    // Marketplace answers quoted here may echo a token; neither the file nor telemetry gets it.
    std::string masked;
    try {
        masked = SecretMask::Mask(message);
    } catch (...) {
        return;
    }
    try {
        Append(masked);
    } catch (...) {
        // The log never fails its caller; the line is lost.
    }
    // Outside the log lock, so the log lock and the telemetry lock are never held together.
    HmTelemetry::CaptureFromLog(masked);
}

}  // namespace hm::HmLog
