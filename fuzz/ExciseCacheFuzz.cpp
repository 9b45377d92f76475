// The excise-report cache "gtin_excise.json" as ExciseStore reads it (its bytes as UTF-8 text, a bad sequence
// costing one character), against the virtual clock. Load and SavedAt never throw; Load gives the stored rows
// unchanged exactly when the file reads as the cache's form, has rows and its time lies in the last 12 hours
// (checked here on its own for the times that name their zone); SavedAt gives empty text or "dd.MM.yyyy
// HH:mm". The form itself survives write and read.
#include <chrono>
#include <optional>

#include "FuzzSupport.h"
#include "common/FileIo.h"
#include "storage/ExciseStore.h"
#include "storage/HmJson.h"

using namespace hm;

namespace {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

bool Digits(std::string_view s, std::size_t& i, std::size_t n, int& value) {
    if (i + n > s.size()) return false;
    value = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (s[i + k] < '0' || s[i + k] > '9') return false;
        value = value * 10 + (s[i + k] - '0');
    }
    i += n;
    return true;
}

// The moment a stored time names when it carries "Z" or an offset; nothing for a time without a zone
// (local time, not checked here) or one that is no stored time at all.
struct Zoned {
    bool valid = false;  // a stored time with a zone
    Ticks since{0};      // its moment since 1970 in 100-ns ticks
};

Zoned ParseZoned(std::string_view text) {
    using namespace std::chrono;
    const std::string_view s = TrimView(text);
    std::size_t i = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    auto at = [&](char c) { return i < s.size() && s[i] == c; };
    if (!Digits(s, i, 4, y) || !at('-') || !Digits(s, ++i, 2, mo) || !at('-') || !Digits(s, ++i, 2, d))
        return {};
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!date.ok() || y == 0) return {};
    std::int64_t fraction = 0;
    if (at('T') || at(' ')) {
        if (!Digits(s, ++i, 2, h) || !at(':') || !Digits(s, ++i, 2, mi)) return {};
        if (at(':')) {
            if (!Digits(s, ++i, 2, sec)) return {};
            if (at('.')) {
                ++i;
                int n = 0;
                for (; n < 7 && i < s.size() && s[i] >= '0' && s[i] <= '9'; ++n, ++i)
                    fraction = fraction * 10 + (s[i] - '0');
                if (n == 0) return {};
                for (; n < 7; ++n)
                    fraction *= 10;
            }
        }
        if (h > 23 || mi > 59 || sec > 59) return {};
    }
    minutes offset{0};
    if (at('Z')) {
        ++i;
    } else if (at('+') || at('-')) {
        const int sign = s[i++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!Digits(s, i, 2, oh)) return {};
        if (i < s.size()) {
            if (at(':')) ++i;
            if (!Digits(s, i, 2, om)) return {};
        }
        if (oh > 14 || om > 59) return {};
        offset = sign * (hours{oh} + minutes{om});
    } else {
        return {};
    }
    if (i != s.size()) return {};
    const auto moment = sys_days{date}.time_since_epoch() + hours{h} + minutes{mi} + seconds{sec} - offset;
    const Ticks since = duration_cast<Ticks>(moment) + Ticks{fraction};
    // A zone may not carry the moment out of the years 1 to 9999.
    const Ticks first = sys_days{year{1} / January / 1}.time_since_epoch();
    const Ticks end = sys_days{year{10000} / January / 1}.time_since_epoch();
    if (since < first || since >= end) return {};
    return {true, since};
}

bool LooksLikeShownTime(std::string_view s) {
    // dd.MM.yyyy HH:mm
    if (s.size() != 16) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char want = i == 2 || i == 5 ? '.' : i == 10 ? ' ' : i == 13 ? ':' : '0';
        if (want == '0' ? (s[i] < '0' || s[i] > '9') : s[i] != want) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    const std::string_view bytes = fuzz::AsText(data, size);
    const ExciseStore::Cached got = ExciseStore::LoadText(bytes);
    const std::string shown = ExciseStore::SavedAtText(bytes);
    fuzz::Check(shown.empty() || LooksLikeShownTime(shown), "SavedAt is not dd.MM.yyyy HH:mm", shown);

    std::optional<ExciseCacheFile> file;
    const bool read =
        fuzz::Guarded<JsonError>([&] { file = HmJson::ReadExciseCacheFile(FileIo::DecodeText(bytes)); });
    if (!read || !file) {
        fuzz::Check(!got.rows && got.savedAt.empty() && shown.empty(),
                    "a text that is no cache gave a cache");
        return 0;
    }
    fuzz::Check(got.savedAt == file->SavedAt, "Load's saved time is not the stored text", got.savedAt);

    if (got.rows) {
        fuzz::Check(file->Rows.has_value(), "a cache without rows gave rows");
        fuzz::Check(got.rows->size() == file->Rows->size(), "Load lost or added rows");
        for (std::size_t i = 0; i < got.rows->size(); ++i) {
            const ExciseRow& r = (*got.rows)[i];
            const ExciseCacheRow& w = (*file->Rows)[i];
            fuzz::Check(r.Barcode == w.Barcode && r.ExciseShort == w.ExciseShort && r.Srid == w.Srid &&
                            r.NmId == w.NmId,
                        "a cached row changed on loading", r.Barcode);
        }
    }

    const Zoned zoned = ParseZoned(file->SavedAt);
    if (zoned.valid) {
        const Ticks now = std::chrono::floor<Ticks>(Clock::Now().time_since_epoch());
        // A time later than now was saved under a clock that ran ahead: such a cache is never fresh.
        const std::int64_t age = (now - zoned.since).count();
        const bool fresh = age >= 0 && age <= ExciseStore::kValidTicks;
        fuzz::Check(got.rows.has_value() == (fresh && file->Rows.has_value()),
                    got.rows ? "a stale cache was used" : "a fresh cache was not used", file->SavedAt);
    }

    // The form: what it read, written and read again, writes the same text.
    const std::string once = HmJson::WriteExciseCacheFile(*file);
    fuzz::Check(fuzz::IsPrintableAscii(once), "the cache's form is not printable ASCII", once);
    std::optional<ExciseCacheFile> again;
    fuzz::Guarded<>([&] { again = HmJson::ReadExciseCacheFile(once); });
    fuzz::Check(again.has_value() && HmJson::WriteExciseCacheFile(*again) == once,
                "the cache's form does not survive write and read", once);
    return 0;
}
