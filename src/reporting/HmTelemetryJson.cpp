/*
 * Converts telemetry entries to and from the program's Json values and text. A single key table
 * drives both directions: ToJson writes "ts" and then the text members in table order, and
 * FromJson looks members up in the same table. Reading goes member by member, so unknown keys are
 * skipped and a later duplicate key overwrites an earlier one. A wrong type throws JsonError. The
 * list forms wrap these single-entry forms in a JSON array.
 */
#include "reporting/HmTelemetryJson.h"

#include "common/Error.h"

namespace hm::HmTelemetryJson {

namespace {

// Fills one text member. A JSON null clears it to the empty text, a string replaces it, and any
// other kind throws an error that names the key.
void ReadText(const Json& v, std::string_view key, std::string& field) {
    if (v.IsNull()) {
        field.clear();
    } else if (v.IsString()) {
        field = v.AsString();
    } else {
        throw JsonError("telemetry entry: \"" + std::string(key) + "\" is not a string");
    }
}

// The text members in the order of their JSON keys, after "ts".
struct TextField {
    std::string_view key;
    std::string HmTelemetryEntry::*field;
};
// The one place that ties JSON keys to members. Adding a row here makes both writing and reading
// handle the new member, and the row order is the key order on the wire.
constexpr TextField kTextFields[] = {
    {"level", &HmTelemetryEntry::level}, {"ver", &HmTelemetryEntry::ver},   {"os", &HmTelemetryEntry::os},
    {"stage", &HmTelemetryEntry::stage}, {"kind", &HmTelemetryEntry::kind}, {"text", &HmTelemetryEntry::text},
};

HmTelemetryEntry FromJson(const Json& v) {
    if (!v.IsObject()) throw JsonError("telemetry entry: not a JSON object");
    HmTelemetryEntry e;
    // Members in file order, so the later of two equal keys wins.
    for (const Json::Member& m : v.AsObject()) {
        if (m.key == "ts") {
            const auto d = m.value.ToDouble();
            if (!d) throw JsonError("telemetry entry: \"ts\" is not a number");
            e.ts = *d;
            continue;
        }
        // Any key other than "ts" that is not in the table matches no row and is ignored. The
        // member keeps the value a new entry starts with.
        for (const TextField& t : kTextFields)
            if (m.key == t.key) ReadText(m.value, t.key, e.*t.field);
    }
    return e;
}

}  // namespace

Json ToJson(const HmTelemetryEntry& entry) {
    Json o = Json::MakeObject();
    o.Add("ts", Json(entry.ts));
    for (const TextField& t : kTextFields)
        o.Add(std::string(t.key), Json(entry.*t.field));
    return o;
}

std::string WriteHmTelemetryEntry(const HmTelemetryEntry& entry) {
    return WriteJson(ToJson(entry));
}

std::optional<HmTelemetryEntry> ReadHmTelemetryEntry(std::string_view text) {
    const Json v = ParseJson(text);
    // Only the text null yields nothing. Any other non-object value throws inside FromJson.
    if (v.IsNull()) return std::nullopt;
    return FromJson(v);
}

std::string WriteListHmTelemetryEntry(const std::vector<HmTelemetryEntry>& entries) {
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A comma goes only before the second and later elements, so three entries give [a,b,c]
        // and an empty vector gives [].
        if (i) out += ',';
        WriteJson(ToJson(entries[i]), out);
    }
    out += ']';
    return out;
}

std::optional<std::vector<HmTelemetryEntry>> ReadListHmTelemetryEntry(std::string_view text) {
    const Json v = ParseJson(text);
    if (v.IsNull()) return std::nullopt;
    if (!v.IsArray()) throw JsonError("telemetry entries: not a JSON array");
    std::vector<HmTelemetryEntry> out;
    out.reserve(v.AsArray().size());
    // Each element must be an object. A single bad or null element throws and fails the whole
    // list.
    for (const Json& e : v.AsArray())
        out.push_back(FromJson(e));
    return out;
}

std::string WriteString(std::string_view text) {
    std::string out;
    WriteJsonString(text, out);
    return out;
}

std::string WriteDouble(double value) {
    return WriteJson(Json(value));
}

}  // namespace hm::HmTelemetryJson
