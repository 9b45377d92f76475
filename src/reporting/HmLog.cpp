#include "reporting/HmLog.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "common/Clock.h"
#include "common/SecretMask.h"
#include "platform/Platform.h"
#include "reporting/HmTelemetry.h"
#include "storage/HmStore.h"

namespace hm::HmLog {

namespace {

constexpr std::uintmax_t kSizeLimit = 1'048'576;

std::mutex& LogLock() {
    static std::mutex* mu = new std::mutex;
    return *mu;
}

// Guarded by the log lock.
Losses& LossesSoFar() {
    static Losses* losses = new Losses;
    return *losses;
}

// The stream reports only that it failed; the system's reason is left in errno.
std::string ErrnoCause() {
    const int code = errno;
    return code == 0 ? std::string()
                     : Platform::FileErrorText(std::error_code(code, std::generic_category()));
}

// The cause when the line did not reach the file; nothing when it did. Runs under the log lock.
std::optional<std::string> AppendLocked(const std::string& line) {
    const auto path = Path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Platform::FileErrorText(ec);
    if (std::filesystem::is_regular_file(path, ec)) {
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && size > kSizeLimit) {
            // The record of what went into the seller's cards is kept once more before the file
            // restarts. When the copy cannot be made the file simply goes on growing: nothing is lost.
            std::filesystem::path kept = path;
            kept += ".1";
            std::filesystem::rename(path, kept, ec);
        }
    }
    errno = 0;
    std::ofstream f(path, std::ios::binary | std::ios::app);
    if (!f) {
        // Windows refuses to open a folder as "access denied"; the seller is told what is really there.
        if (std::filesystem::is_directory(path, ec))
            return Platform::FileErrorText(std::make_error_code(std::errc::is_a_directory));
        return ErrnoCause();
    }
    f.write(line.data(), static_cast<std::streamsize>(line.size()));
    f.flush();
    if (!f) return ErrnoCause();
    f.close();
    if (!f) return ErrnoCause();
    return std::nullopt;
}

void Append(std::string_view message) noexcept {
    try {
        std::lock_guard guard(LogLock());
        std::optional<std::string> cause;
        try {
            // Stamped under the lock, so the lines of concurrent writers stay in time order.
            std::string line = Clock::FormatLocal(Clock::Now(), "dd.MM.yyyy HH:mm:ss");
            line += ' ';
            line += message;
            line += "\r\n";
            cause = AppendLocked(line);
        } catch (...) {
            cause = std::string();
        }
        if (!cause) return;
        Losses& losses = LossesSoFar();
        ++losses.lines;
        losses.lastCause = std::move(*cause);
    } catch (...) {
        // Not even the count could be kept; the caller still goes on.
    }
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
        try {
            std::lock_guard guard(LogLock());
            ++LossesSoFar().lines;
            LossesSoFar().lastCause.clear();
        } catch (...) {
        }
        return;
    }
    Append(masked);
    // Outside the log lock, so the log lock and the telemetry lock are never held together.
    HmTelemetry::CaptureFromLog(masked);
}

Losses Lost() {
    std::lock_guard guard(LogLock());
    return LossesSoFar();
}

}  // namespace hm::HmLog
