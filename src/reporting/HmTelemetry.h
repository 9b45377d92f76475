#pragma once
// Telemetry: error, warning and summary messages of the running program become entries in an in-memory
// queue mirrored by "telemetry/pending.jsonl" in the data folder, and are delivered in batches to the
// maker's log endpoint under the current cabinet's seller id. Nothing here throws to its caller and a
// capture never waits for the network; every function may be called from any thread.
#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "reporting/HmTelemetryEntry.h"

namespace hm::HmTelemetry {

// Binds telemetry to a seller id (empty: nothing is delivered). A changed id reloads the queue from the
// queue file, on a thread of its own so that the caller does not wait for a long file: captures made
// meanwhile join the queue after the reload and only then decide on a delivery, a delivery takes its
// batch only after it, and the views below (Queue, LastError) show the queue once it is reloaded.
void Configure(std::string_view sid) noexcept;

// The "sid" claim of a three-part token, or the empty text.
std::string SidFromToken(std::string_view token) noexcept;

void Error(std::string_view text, std::string_view kind = {}, std::string_view stage = {}) noexcept;
void Summary(std::string_view text, std::string_view kind = {}, std::string_view stage = {}) noexcept;
// Masks, cuts to 2000 UTF-16 units, drops a repeat of the last capture within 3 seconds, queues and
// persists the entry, then considers a delivery.
void Capture(std::string_view level, std::string_view text, std::string_view kind = {},
             std::string_view stage = {}) noexcept;
// A log message with an error word becomes an "error" entry, one with a warning word a "warn" entry;
// any other is ignored.
void CaptureFromLog(std::string_view message) noexcept;

// Every token-shaped run (three dot-separated parts of letters, digits, "-" and "_", each at least 8
// long and at least 30 in all) replaced by "<token>", and before that every sure secret of
// SecretMask::Mask (a long run of a cabinet's token, a web token whole or cut). Entries leave the
// machine, so telemetry masks more than the texts the seller reads.
std::string MaskSecrets(std::string_view text);

// The last queue or delivery failure; empty after a successful delivery.
std::string LastError();

// One delivery of at most 200 of the oldest entries. Completes when the delivery has ended; the outcome
// shows only in LastError() and the queue.
std::future<void> FlushAsync(std::stop_token stop = {});
// Waits up to 10 seconds for a running delivery, runs one and gives LastError().
std::future<std::string> FlushNowAsync();
// Rewrites the queue file from the queue (deletes it when the queue is empty); failures are swallowed.
void RewritePending() noexcept;
// A JSON string literal, quotes included.
std::string JsonStr(std::string_view text);

// Read-only views of the module state.
std::vector<HmTelemetryEntry> Queue();
std::string Sid();
bool Flushing() noexcept;
TimePoint LastFlush() noexcept;
std::filesystem::path PendingPath();
// The queue a queue file's bytes hold: one entry per line that reads as one, the newest 3000 kept.
std::deque<HmTelemetryEntry> ReadPending(std::string_view content);

// Tests: blocks (in real time) until no delivery and no reload runs; false when one still runs after
// `limit`.
bool WaitWhileFlushing(std::chrono::milliseconds limit);
// Tests: back to the state of a fresh process. Call only while no delivery runs.
void ResetForTests() noexcept;

}  // namespace hm::HmTelemetry
