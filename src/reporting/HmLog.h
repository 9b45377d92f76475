#pragma once
// The operation log "update.log" in the data folder: one time-stamped line per message, restarted once it
// grows past 1 MiB. Every message also goes on to telemetry capture.
#include <filesystem>
#include <string_view>

namespace hm::HmLog {

// HmStore::Dir() / "update.log", computed at each call so it follows the data-folder override.
std::filesystem::path Path();

// Appends "dd.MM.yyyy HH:mm:ss message\r\n" (local time), then hands the message to telemetry. A write
// that fails loses the line and nothing else. Callable from any thread.
void Write(std::string_view message) noexcept;

}  // namespace hm::HmLog
