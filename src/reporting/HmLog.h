#pragma once
// The operation log "update.log" in the data folder: one time-stamped line per message. Once it grows
// past 1 MiB the full file is kept beside it as "update.log.1" and a fresh one begins. Every message also
// goes on to telemetry capture.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace hm::HmLog {

// HmStore::Dir() / "update.log", computed at each call so it follows the data-folder override.
std::filesystem::path Path();

// Appends "dd.MM.yyyy HH:mm:ss message\r\n" (local time), then hands the message to telemetry. A write
// that fails loses the line and nothing else, and is counted in Lost(). Callable from any thread.
void Write(std::string_view message) noexcept;

// The lines this process could not write, and why the last of them could not.
struct Losses {
    std::uint64_t lines = 0;
    // In the program's words ("на диске нет места"); empty when the system did not say.
    std::string lastCause;
};
// A caller that must not let a missing record pass unnoticed (the add command's report) compares the
// count before and after its run.
Losses Lost();

}  // namespace hm::HmLog
