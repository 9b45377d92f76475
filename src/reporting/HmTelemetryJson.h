#pragma once
// Telemetry's own JSON forms, written and read under the same rules as the stored records (HmJson):
// compact, keys in declared order, the program's escaping, shortest round-trip floating numbers; on
// reading exact keys, other members skipped, an absent key leaving the new-entry value, null giving an
// empty text, numbers only from JSON numbers. A mismatch throws JsonError.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Json.h"
#include "reporting/HmTelemetryEntry.h"

namespace hm::HmTelemetryJson {

Json ToJson(const HmTelemetryEntry& entry);
std::string WriteHmTelemetryEntry(const HmTelemetryEntry& entry);
// Nothing for the text null.
std::optional<HmTelemetryEntry> ReadHmTelemetryEntry(std::string_view text);

std::string WriteListHmTelemetryEntry(const std::vector<HmTelemetryEntry>& entries);
// Nothing for the text null; a null element of the array throws, as an entry can never be null.
std::optional<std::vector<HmTelemetryEntry>> ReadListHmTelemetryEntry(std::string_view text);

// A JSON string literal, quotes included.
std::string WriteString(std::string_view text);
// The shortest decimal form that reads back to the same value. Not finite: JsonError.
std::string WriteDouble(double value);

}  // namespace hm::HmTelemetryJson
