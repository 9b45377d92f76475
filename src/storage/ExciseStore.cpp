#include "storage/ExciseStore.h"

#include <cstdio>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "storage/HmDb.h"
#include "storage/HmJson.h"
#include "storage/HmStore.h"

namespace hm::ExciseStore {

namespace {

constexpr std::string_view kFileName = "gtin_excise.json";

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using TickTime = std::chrono::sys_time<Ticks>;

// Reads exactly `n` ASCII digits at s[i].
bool Digits(std::string_view s, std::size_t& i, std::size_t n, int& value) {
    if (i + n > s.size()) return false;
    value = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!IsAsciiDigit(s[i + k])) return false;
        value = value * 10 + (s[i + k] - '0');
    }
    i += n;
    return true;
}

bool Char(std::string_view s, std::size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

// The moments a stored time with a zone can name: those of the years 1 to 9999, the only years a time is
// written and shown with (an offset could otherwise carry a date into the year 0 or 10000).
bool InStoredYears(TickTime t) {
    using namespace std::chrono;
    return t >= TickTime{sys_days{year{1} / January / 1}} &&
           t < TickTime{sys_days{year{10000} / January / 1}};
}

// The stored time: "yyyy-MM-dd", optionally "T" (or a blank) and "HH:mm", ":ss" and up to seven
// fraction digits, then optionally "Z" or an offset "+HH:mm" / "+HHmm" / "+HH". With a zone it names
// that moment; without one it is the machine's local time. Kept in 100-ns ticks, whose range spans every
// four-digit year: the clock's nanoseconds end in 2262, and an edited file may name a later year.
std::optional<TickTime> ParseStoredTime(std::string_view text) {
    using namespace std::chrono;
    const std::string_view s = TrimView(text);
    std::size_t i = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!Digits(s, i, 4, y) || !Char(s, i, '-') || !Digits(s, i, 2, mo) || !Char(s, i, '-') ||
        !Digits(s, i, 2, d))
        return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok() || y == 0) return std::nullopt;
    Ticks fraction{0};
    if (i < s.size() && (s[i] == 'T' || s[i] == ' ')) {
        ++i;
        if (!Digits(s, i, 2, h) || !Char(s, i, ':') || !Digits(s, i, 2, mi)) return std::nullopt;
        if (Char(s, i, ':')) {
            if (!Digits(s, i, 2, sec)) return std::nullopt;
            if (Char(s, i, '.')) {
                std::int64_t f = 0;
                std::size_t n = 0;
                for (; i < s.size() && IsAsciiDigit(s[i]) && n < 7; ++i, ++n)
                    f = f * 10 + (s[i] - '0');
                if (n == 0) return std::nullopt;
                for (; n < 7; ++n)
                    f *= 10;
                fraction = Ticks{f};
            }
        }
        if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
    }
    const auto clock = hours{h} + minutes{mi} + seconds{sec};
    if (i == s.size()) {
        const std::optional<sys_seconds> moment = Clock::FromLocal(local_days{date} + clock);
        if (!moment) return std::nullopt;
        return TickTime{*moment} + fraction;
    }
    minutes offset{0};
    if (s[i] == 'Z') {
        ++i;
    } else if (s[i] == '+' || s[i] == '-') {
        const int sign = s[i++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!Digits(s, i, 2, oh)) return std::nullopt;
        if (i < s.size()) {
            Char(s, i, ':');
            if (!Digits(s, i, 2, om)) return std::nullopt;
        }
        if (oh > 14 || om > 59) return std::nullopt;
        offset = sign * (hours{oh} + minutes{om});
    }
    if (i != s.size()) return std::nullopt;
    const TickTime moment = TickTime{sys_days{date} + clock - offset} + fraction;
    if (!InStoredYears(moment)) return std::nullopt;
    return moment;
}

std::string Day(std::chrono::year_month_day d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
    return buf;
}

std::optional<ExciseCacheFile> ReadText(std::string_view text) {
    return HmJson::ReadExciseCacheFile(FileIo::DecodeText(text));
}

}  // namespace

std::filesystem::path PathFor(const HmCabinet& cabinet) {
    return HmStore::DataDirFor(cabinet) / kFileName;
}

Cached Load(const HmCabinet& cabinet) noexcept {
    const std::optional<std::string> bytes = HmStore::ReadDataFile(cabinet, kFileName);
    return bytes ? LoadText(*bytes) : Cached{};
}

Cached LoadText(std::string_view bytes) noexcept {
    Cached result;
    try {
        const std::optional<ExciseCacheFile> file = ReadText(bytes);
        if (!file) return result;
        result.savedAt = file->SavedAt;
        const std::optional<TickTime> saved = ParseStoredTime(file->SavedAt);
        if (!saved) return result;
        const Ticks age = std::chrono::floor<Ticks>(Clock::Now()) - *saved;
        // A report saved while the clock ran ahead would otherwise pass for fresh until the clock caught
        // up with it, years perhaps: a time still to come is no proof of a recent fetch.
        if (age.count() < 0 || age.count() > kValidTicks) return result;
        // A file whose row list is null holds no report, so it is no cache.
        if (!file->Rows) return result;
        std::vector<ExciseRow> rows;
        rows.reserve(file->Rows->size());
        for (const ExciseCacheRow& r : *file->Rows)
            rows.push_back(
                {.Barcode = r.Barcode, .ExciseShort = r.ExciseShort, .Srid = r.Srid, .NmId = r.NmId});
        result.rows = std::move(rows);
    } catch (...) {
        result.rows.reset();
    }
    return result;
}

void Save(const HmCabinet& cabinet, std::chrono::year_month_day from, std::chrono::year_month_day to,
          std::span<const ExciseRow> rows) noexcept {
    try {
        std::filesystem::create_directories(HmStore::DataDirFor(cabinet));
        ExciseCacheFile file;
        file.SavedAt = HmDb::NowIso();
        file.DateFrom = Day(from);
        file.DateTo = Day(to);
        auto& stored = file.Rows.emplace();
        stored.reserve(rows.size());
        for (const ExciseRow& r : rows)
            stored.push_back(
                {.Barcode = r.Barcode, .ExciseShort = r.ExciseShort, .NmId = r.NmId, .Srid = r.Srid});
        FileIo::WriteFileAtomic(PathFor(cabinet), HmJson::WriteExciseCacheFile(file));
    } catch (...) {
        // The cache is only a shortcut: without it the report is fetched again.
    }
}

std::string SavedAt(const HmCabinet& cabinet) noexcept {
    const std::optional<std::string> bytes = HmStore::ReadDataFile(cabinet, kFileName);
    return bytes ? SavedAtText(*bytes) : std::string();
}

std::string SavedAtText(std::string_view bytes) noexcept {
    try {
        const std::optional<ExciseCacheFile> file = ReadText(bytes);
        if (!file) return {};
        const std::optional<TickTime> saved = ParseStoredTime(file->SavedAt);
        if (!saved) return {};
        // In whole seconds, which reach every year the stored text can name.
        return Clock::FormatLocal(std::chrono::floor<std::chrono::seconds>(*saved), "dd.MM.yyyy HH:mm");
    } catch (...) {
        return {};
    }
}

}  // namespace hm::ExciseStore
