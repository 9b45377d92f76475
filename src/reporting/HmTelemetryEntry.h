#pragma once
#include <string>

namespace hm {

// One telemetry record, its fields in the order of its JSON keys. It carries no seller id: the one
// current at delivery is sent with the batch.
struct HmTelemetryEntry {
    double ts = 0;               // capture time in Unix seconds, whole milliseconds / 1000
    std::string level = "info";  // "error", "warn" or "summary"
    std::string ver;
    std::string os;
    std::string stage;  // the command that recorded it; empty for entries taken from the log
    std::string kind;   // the caller's category; the level again for log entries
    std::string text;   // masked and cut to 2000 UTF-16 units

    bool operator==(const HmTelemetryEntry&) const = default;
};

}  // namespace hm
