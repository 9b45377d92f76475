#include "reporting/HmTelemetry.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "common/Endpoints.h"
#include "common/Error.h"
#include "common/FileIo.h"
#include "common/HttpClient.h"
#include "common/Json.h"
#include "common/SecretMask.h"
#include "common/Text.h"
#include "common/Version.h"
#include "platform/Platform.h"
#include "platform/TokenForm.h"
#include "reporting/HmTelemetryJson.h"
#include "storage/HmStore.h"

namespace hm::HmTelemetry {

namespace {

constexpr std::size_t kQueueLimit = 3000;
constexpr std::size_t kTextLimit = 2000;
constexpr std::size_t kBatchLimit = 200;
constexpr auto kRepeatWindow = std::chrono::seconds(3);

std::string DescribeOs() {
    try {
        std::string os = Platform::OsDescription();
        return os.empty() ? "unknown" : os;
    } catch (...) {
        return "unknown";
    }
}

std::unique_ptr<HttpClient> NewClient() {
    return std::make_unique<HttpClient>(std::chrono::seconds(30));
}

struct State {
    std::recursive_mutex lock;
    std::deque<HmTelemetryEntry> queue;
    // A changed seller id reloads the queue from its file on a thread of its own (Configure). Captures
    // accepted meanwhile wait in `held` and join the queue, the file and the delivery decision after it;
    // a delivery asked for meanwhile takes its batch after it too.
    bool reloading = false;
    std::vector<HmTelemetryEntry> held;
    std::condition_variable_any reloaded;  // with `lock`
    // How much of the queue file the running reload reads: the file as it stood when the reload began
    // (what captures held for it append comes after), or as a rewrite meanwhile left it. Every rewrite
    // makes a reload that has read the file read it again.
    std::uintmax_t reloadSize = 0;
    std::uint64_t rewrites = 0;
    std::string sid;
    std::string lastKey;
    TimePoint lastCapture = TimePoint::min();
    std::string lastError;
    const std::string os = DescribeOs();

    // Outside the lock: MaybeFlush reads them as a fast test.
    std::atomic<bool> flushing{false};
    std::atomic<TimePoint> lastFlush{TimePoint::min()};

    // A reload with the delivery decision of its held captures (tests wait for both).
    std::atomic<int> reloadActive{0};  // reloads between their start and their end
    // Lets tests wait for the end of a delivery running on its own thread.
    std::mutex idleMu;
    std::condition_variable idleCv;

    // Shared by every delivery, so consecutive batches reuse the open connection.
    std::unique_ptr<HttpClient> client = NewClient();
};

// Never destroyed: a delivery may still run on its own thread while the process exits.
State& S() {
    static State* s = new State;
    return *s;
}

bool AtLeast(TimePoint since, TimePoint now, Duration d) {
    return since == TimePoint::min() || now - since >= d;
}

double UnixSeconds(TimePoint t) {
    return static_cast<double>(std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count()) /
           1000.0;
}

std::filesystem::path TelemetryDir() {
    return HmStore::Dir() / "telemetry";
}

// Whether the file exists and its last byte is not a line feed.
bool EndsInsideALine(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return false;
    const std::streamoff size = f.tellg();
    if (size <= 0) return false;
    f.seekg(size - 1);
    char last = '\n';
    return f.get(last) && last != '\n';
}

// Called with the lock held.
void AppendPending(const HmTelemetryEntry& entry) {
    State& s = S();
    try {
        const auto dir = TelemetryDir();
        std::filesystem::create_directories(dir);
        std::string line = HmTelemetryJson::WriteHmTelemetryEntry(entry) + "\n";
        const auto path = dir / "pending.jsonl";
        // A crash in the middle of an append leaves a torn last line; the entry starts a line of its own
        // rather than joining it and being lost with it.
        if (EndsInsideALine(path)) line.insert(0, 1, '\n');
        std::ofstream f(path, std::ios::binary | std::ios::app);
        if (!f)
            throw IoError("cannot open pending.jsonl for appending: " +
                          std::generic_category().message(errno));
        f.write(line.data(), static_cast<std::streamsize>(line.size()));
        f.close();
        if (!f) throw IoError("cannot append to pending.jsonl");
    } catch (const std::exception& e) {
        s.lastError = "очередь: " + DescribeError(e);
    } catch (...) {
        s.lastError = "очередь: Error: unknown failure";
    }
}

// The 2000 units kept of a masked text come from its beginning: a 20 MB text is masked only as far as
// its first 64000 units, which no mix of words and masks short of a 60000-character token outruns.
constexpr std::size_t kMaskedReach = 32 * kTextLimit;

std::string MaskedAndCut(std::string_view text) {
    std::string masked = MaskSecrets(Utf16Prefix(text, kMaskedReach));
    masked.resize(Utf16Offset(masked, kTextLimit));
    return masked;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The queue as the first `size` bytes of the file hold it; nothing when the file is missing or cannot
// be read.
std::optional<std::deque<HmTelemetryEntry>> ReadPendingFile(std::uintmax_t size) {
    std::string content;
    try {
        const auto path = PendingPath();
        if (!std::filesystem::exists(path)) return std::nullopt;
        content = FileIo::ReadWholeFile(path);
    } catch (...) {
        return std::nullopt;
    }
    if (content.size() > size) content.resize(static_cast<std::size_t>(size));
    std::deque<HmTelemetryEntry> read = ReadPending(content);
    // A queue written by an older program or by hand is held to what a capture would have made of it:
    // no field sends a secret, none is longer than a capture's text.
    for (HmTelemetryEntry& e : read)
        for (std::string* field : {&e.level, &e.ver, &e.os, &e.stage, &e.kind, &e.text})
            *field = MaskedAndCut(*field);
    return read;
}

void MaybeFlush();

// The reload of a changed seller id. The file is read and its entries masked outside the lock, so that
// neither the caller of Configure nor a capture waits for it; the queue is replaced under the lock, as
// if the whole reload had happened at once, and then the captures held meanwhile join it. They are in
// the file already (appended as they came, after the bytes this reload reads), so nothing is lost or
// read twice; only a rewrite by a delivery meanwhile makes it read the file again.
void LoadPending() noexcept {
    State& s = S();
    std::vector<HmTelemetryEntry> held;
    for (bool done = false; !done;) {
        std::uint64_t rewrites = 0;
        std::uintmax_t size = 0;
        {
            std::lock_guard guard(s.lock);
            rewrites = s.rewrites;
            size = s.reloadSize;
        }
        std::optional<std::deque<HmTelemetryEntry>> read;
        try {
            read = ReadPendingFile(size);
        } catch (...) {
        }
        std::lock_guard guard(s.lock);
        if (s.rewrites != rewrites) continue;
        done = true;
        try {
            if (read) s.queue = std::move(*read);
            held.swap(s.held);
            for (const HmTelemetryEntry& e : held) {
                if (s.queue.size() >= kQueueLimit) s.queue.pop_front();
                s.queue.push_back(e);
            }
        } catch (...) {
        }
        s.reloading = false;
    }
    s.reloaded.notify_all();
    if (!held.empty()) MaybeFlush();
    // A count, not a flag: the next reload may have begun before this one got here.
    --s.reloadActive;
    { std::lock_guard idle(s.idleMu); }
    s.idleCv.notify_all();
}

// The lock, once no reload is running.
std::unique_lock<std::recursive_mutex> Reloaded() {
    State& s = S();
    std::unique_lock guard(s.lock);
    s.reloaded.wait(guard, [&] { return !s.reloading; });
    return guard;
}

void MaybeFlush() {
    State& s = S();
    if (s.flushing.load()) return;
    const TimePoint now = Clock::Now();
    const TimePoint last = s.lastFlush.load();
    std::size_t n = 0;
    bool deliverable = false;
    {
        std::lock_guard guard(s.lock);
        n = s.queue.size();
        deliverable = !s.sid.empty() && n > 0;
    }
    const bool due = (n >= kBatchLimit && AtLeast(last, now, std::chrono::seconds(5))) ||
                     AtLeast(last, now, std::chrono::seconds(30));
    // Without a seller id or entries the delivery would end at its first step; no thread for that.
    if (due && deliverable) (void)FlushAsync();
}

}  // namespace

void Configure(std::string_view sid) noexcept {
    try {
        State& s = S();
        std::lock_guard guard(s.lock);
        if (sid == s.sid) return;
        s.sid = std::string(sid);
        // A reload still running reads the file after this change too, or reads it again.
        if (s.reloading) return;
        s.reloading = true;
        ++s.reloadActive;
        std::error_code ec;
        s.reloadSize = std::filesystem::file_size(PendingPath(), ec);
        if (ec) s.reloadSize = 0;
        try {
            std::thread(LoadPending).detach();
        } catch (...) {
            // No thread to spare: the reload runs here (the lock is re-entrant).
            LoadPending();
        }
    } catch (...) {
    }
}

std::string SidFromToken(std::string_view token) noexcept {
    try {
        const std::string_view t = TrimView(token);
        const std::size_t first = t.find('.');
        if (first == std::string_view::npos) return {};
        const std::size_t second = t.find('.', first + 1);
        const auto bytes = TokenForm::Base64UrlDecode(
            t.substr(first + 1, second == std::string_view::npos ? second : second - first - 1));
        if (!bytes) return {};
        const Json root = ParseJson(*bytes);
        const Json* sid = root.Find("sid");
        if (sid && sid->IsString()) return sid->AsString();
    } catch (...) {
    }
    return {};
}

void Error(std::string_view text, std::string_view kind, std::string_view stage) noexcept {
    Capture("error", text, kind, stage);
}

void Summary(std::string_view text, std::string_view kind, std::string_view stage) noexcept {
    Capture("summary", text, kind, stage);
}

void Capture(std::string_view level, std::string_view text, std::string_view kind,
             std::string_view stage) noexcept {
    try {
        if (TrimView(text).empty()) return;
        std::string masked = MaskedAndCut(text);
        State& s = S();
        {
            std::lock_guard guard(s.lock);
            std::string key = std::string(level) + "|" + std::string(kind) + "|" + masked;
            const TimePoint now = Clock::Now();
            if (key == s.lastKey && !AtLeast(s.lastCapture, now, kRepeatWindow)) return;
            s.lastKey = std::move(key);
            s.lastCapture = now;
            HmTelemetryEntry e;
            e.ts = UnixSeconds(now);
            e.level = std::string(level);
            e.ver = std::string(kProgramVersion);
            e.os = s.os;
            e.stage = std::string(stage);
            e.kind = std::string(kind);
            e.text = std::move(masked);
            if (s.reloading) {
                // On the disk at once; queued after the reload, which then makes the delivery decision.
                AppendPending(e);
                s.held.push_back(std::move(e));
                return;
            }
            if (s.queue.size() >= kQueueLimit) s.queue.pop_front();
            s.queue.push_back(e);
            AppendPending(e);
        }
        MaybeFlush();
    } catch (...) {
    }
}

void CaptureFromLog(std::string_view message) noexcept {
    try {
        if (TrimView(message).empty()) return;
        static constexpr std::string_view kErrorWords[] = {"Ошибка", "ошибка",   "не удалось", "сбой",
                                                           "Сбой",   "отклонён", "отклонен"};
        static constexpr std::string_view kWarnWords[] = {"таймаут", "429", "предупрежд", "отказ"};
        auto any = [&](const auto& words) {
            for (std::string_view w : words)
                if (message.find(w) != std::string_view::npos) return true;
            return false;
        };
        const char* level = any(kErrorWords) ? "error" : any(kWarnWords) ? "warn" : nullptr;
        if (!level) return;
        Capture(level, message, level, {});
    } catch (...) {
    }
}

std::string MaskSecrets(std::string_view text) {
    return SecretMask::MaskThreePartTokens(SecretMask::Mask(text));
}

std::string LastError() {
    const auto guard = Reloaded();
    return S().lastError;
}

std::string JsonStr(std::string_view text) {
    return HmTelemetryJson::WriteString(text);
}

std::vector<HmTelemetryEntry> Queue() {
    const auto guard = Reloaded();
    const State& s = S();
    return {s.queue.begin(), s.queue.end()};
}

std::string Sid() {
    State& s = S();
    std::lock_guard guard(s.lock);
    return s.sid;
}

bool Flushing() noexcept {
    return S().flushing.load();
}

TimePoint LastFlush() noexcept {
    return S().lastFlush.load();
}

std::deque<HmTelemetryEntry> ReadPending(std::string_view content) {
    std::deque<HmTelemetryEntry> read;
    const std::string text = FileIo::DecodeText(content);
    for (std::string_view line : SplitLines(text)) {
        if (TrimView(line).empty()) continue;
        try {
            if (auto e = HmTelemetryJson::ReadHmTelemetryEntry(line)) read.push_back(std::move(*e));
        } catch (...) {
            // A damaged line costs only itself.
        }
    }
    while (read.size() > kQueueLimit)
        read.pop_front();
    return read;
}

std::filesystem::path PendingPath() {
    return TelemetryDir() / "pending.jsonl";
}

namespace {

struct Batch {
    std::string sid;
    std::vector<HmTelemetryEntry> entries;
};

// The first step of a delivery, under the lock once no reload runs: nothing when one is running, no
// seller id is set or the queue is empty; otherwise the delivery is marked as running and its batch
// copied.
std::optional<Batch> TakeBatch() {
    State& s = S();
    const auto guard = Reloaded();
    if (s.flushing.load() || s.sid.empty() || s.queue.empty()) return std::nullopt;
    s.flushing.store(true);
    Batch b;
    b.sid = s.sid;
    const std::size_t n = std::min(s.queue.size(), kBatchLimit);
    b.entries.assign(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(n));
    return b;
}

void Settle(bool delivered, std::size_t sent, const std::string& code) noexcept {
    State& s = S();
    {
        std::lock_guard guard(s.lock);
        try {
            if (delivered) {
                // Captures may have trimmed the front meanwhile: remove by count, at most what is there.
                const std::size_t n = std::min(sent, s.queue.size());
                s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(n));
                RewritePending();
                s.lastError.clear();
            } else {
                s.lastError =
                    "отправка: " + code + " (записей в очереди " + std::to_string(s.queue.size()) + ")";
            }
        } catch (...) {
        }
        s.lastFlush.store(Clock::Now());
        s.flushing.store(false);
    }
    { std::lock_guard idle(s.idleMu); }
    s.idleCv.notify_all();
}

std::string WireBody(const Batch& b) {
    return "{\"sid\":" + JsonStr(b.sid) +
           ",\"entries\":" + HmTelemetryJson::WriteListHmTelemetryEntry(b.entries) + "}";
}

// Sends the batch; no lock is held here. Only a failure without an answer is tried again.
void Deliver(const Batch& b, std::stop_token stop) noexcept {
    bool delivered = false;
    std::string code;
    try {
        HttpRequest request;
        request.method = "POST";
        request.url = Endpoints::LogEndpoint();
        request.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
        request.body = WireBody(b);
        static constexpr std::chrono::seconds kWaits[] = {std::chrono::seconds(2), std::chrono::seconds(5),
                                                          std::chrono::seconds(10)};
        for (std::size_t attempt = 0;; ++attempt) {
            try {
                const HttpResponse answer = S().client->Send(request, stop);
                code = std::to_string(answer.status);
                delivered = answer.status >= 200 && answer.status <= 299;
                break;
            } catch (const std::exception& e) {
                if (stop.stop_requested() || dynamic_cast<const CancelledError*>(&e)) {
                    code = "отменено";
                    break;
                }
                if (attempt == std::size(kWaits)) {
                    code = DescribeError(e);
                    break;
                }
            }
            if (!Clock::SleepFor(kWaits[attempt], stop)) throw CancelledError();
        }
    } catch (const std::exception& e) {
        delivered = false;
        code = DescribeError(e);
    } catch (...) {
        delivered = false;
        code = "Error: unknown failure";
    }
    Settle(delivered, b.entries.size(), code);
}

}  // namespace

std::future<void> FlushAsync(std::stop_token stop) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::optional<Batch> batch;
    // During a reload the batch is taken on the delivery's thread, once the reload has ended.
    bool afterReload = false;
    try {
        std::lock_guard guard(S().lock);
        afterReload = S().reloading;
        if (!afterReload) batch = TakeBatch();
    } catch (...) {
    }
    if (!batch && !afterReload) {
        done->set_value();
        return future;
    }
    try {
        std::thread([done, batch = std::move(batch), stop]() mutable {
            if (!batch) {
                try {
                    batch = TakeBatch();
                } catch (...) {
                }
            }
            if (batch) Deliver(*batch, stop);
            done->set_value();
        }).detach();
    } catch (const std::exception& e) {
        Settle(false, 0, DescribeError(e));
        done->set_value();
    }
    return future;
}

std::future<std::string> FlushNowAsync() {
    auto done = std::make_shared<std::promise<std::string>>();
    auto future = done->get_future();
    auto run = [done]() {
        // A reload first, with the delivery its held captures may start: that is the delivery to wait for.
        {
            State& s = S();
            std::unique_lock idle(s.idleMu);
            s.idleCv.wait(idle, [&] { return s.reloadActive.load() == 0; });
        }
        // At most 400 looks 25 ms apart, and never past 10 seconds in all: a coarse or busy system
        // timer makes each sleep longer than asked.
        const TimePoint giveUp = Clock::Now() + std::chrono::seconds(10);
        for (int i = 0; i < 400 && S().flushing.load() && Clock::Now() < giveUp; ++i)
            Clock::SleepFor(std::chrono::milliseconds(25));
        std::optional<Batch> batch;
        try {
            batch = TakeBatch();
        } catch (...) {
        }
        if (batch) Deliver(*batch, {});
        done->set_value(LastError());
    };
    try {
        std::thread(run).detach();
    } catch (...) {
        done->set_value(LastError());
    }
    return future;
}

bool WaitWhileFlushing(std::chrono::milliseconds limit) {
    State& s = S();
    std::unique_lock idle(s.idleMu);
    return s.idleCv.wait_for(idle, limit, [&] { return !s.flushing.load() && s.reloadActive.load() == 0; });
}

void ResetForTests() noexcept {
    State& s = S();
    const auto guard = Reloaded();
    s.held.clear();
    s.queue.clear();
    s.sid.clear();
    s.lastKey.clear();
    s.lastCapture = TimePoint::min();
    s.lastError.clear();
    s.flushing.store(false);
    s.lastFlush.store(TimePoint::min());
    // Open connections to a server of an earlier test would keep it waiting.
    try {
        s.client = NewClient();
    } catch (...) {
    }
}

void RewritePending() noexcept {
    State& s = S();
    try {
        std::lock_guard guard(s.lock);
        const auto dir = TelemetryDir();
        std::filesystem::create_directories(dir);
        const auto path = dir / "pending.jsonl";
        std::string content;
        for (const HmTelemetryEntry& e : s.queue) {
            content += HmTelemetryJson::WriteHmTelemetryEntry(e);
            content += '\n';
        }
        // During a reload the captures held for it are part of the queue: the running reload then reads
        // them from this file, all of it.
        if (s.reloading)
            for (const HmTelemetryEntry& e : s.held) {
                content += HmTelemetryJson::WriteHmTelemetryEntry(e);
                content += '\n';
            }
        if (content.empty())
            std::filesystem::remove(path);
        else
            FileIo::WriteFileAtomic(path, content);
        if (s.reloading) {
            s.held.clear();
            s.reloadSize = content.size();
        }
        ++s.rewrites;
    } catch (...) {
    }
}

}  // namespace hm::HmTelemetry
