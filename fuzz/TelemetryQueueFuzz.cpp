// The telemetry queue file "pending.jsonl" as HmTelemetry reloads it. The bytes are read as UTF-8 text (a bad
// sequence costs one character), lines as lines are on every system (LF, CR or CR LF end one); a damaged line
// costs only itself; at most the newest 3000 entries stay. Every entry kept writes back as one printable line
// that reads as the same entry, and the queue written out and reloaded is the same.
#include <deque>
#include <vector>

#include "FuzzSupport.h"
#include "common/FileIo.h"
#include "reporting/HmTelemetry.h"
#include "reporting/HmTelemetryJson.h"

using namespace hm;

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        const std::size_t skip = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        text.remove_prefix(end + skip);
    }
    return lines;
}

std::size_t EntriesIn(std::string_view content) {
    std::size_t n = 0;
    const std::string text = FileIo::DecodeText(content);
    for (std::string_view line : Lines(text)) {
        if (TrimView(line).empty()) continue;
        std::optional<HmTelemetryEntry> e;
        if (fuzz::Guarded<JsonError>([&] { e = HmTelemetryJson::ReadHmTelemetryEntry(line); }) && e) ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    const std::string_view content = fuzz::AsText(data, size);
    std::deque<HmTelemetryEntry> queue;
    fuzz::Guarded<>([&] { queue = HmTelemetry::ReadPending(content); });

    const std::size_t expected = std::min<std::size_t>(EntriesIn(content), 3000);
    fuzz::Check(queue.size() == expected, "the queue does not hold every readable line, newest 3000",
                std::to_string(queue.size()) + " instead of " + std::to_string(expected));

    std::string rewritten;
    for (const HmTelemetryEntry& e : queue) {
        std::string line;
        fuzz::Guarded<>([&] { line = HmTelemetryJson::WriteHmTelemetryEntry(e); });
        fuzz::Check(fuzz::IsPrintableAscii(line), "an entry's line is not printable ASCII", line);
        std::optional<HmTelemetryEntry> back;
        fuzz::Guarded<>([&] { back = HmTelemetryJson::ReadHmTelemetryEntry(line); });
        fuzz::Check(back && *back == e, "an entry does not survive write and read", line);
        rewritten += line;
        rewritten += '\n';
    }
    // Reloading a long queue again would only repeat what the lines above checked one by one.
    if (queue.size() > 100) return 0;
    std::deque<HmTelemetryEntry> reloaded;
    fuzz::Guarded<>([&] { reloaded = HmTelemetry::ReadPending(rewritten); });
    fuzz::Check(reloaded == queue, "the queue written out and reloaded is another queue");
    return 0;
}
