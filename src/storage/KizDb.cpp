#include "storage/KizDb.h"

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "common/FileIo.h"
#include "common/Text.h"
#include "storage/DbError.h"
#include "storage/HmDb.h"

namespace hm::KizDb {

namespace {

const RE2& GtinPattern() {
    static const RE2 pattern("01(\\d{14})");  // RE2's \d is the ASCII digits only
    return pattern;
}

bool AllDigits(const char* p, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        if (!IsAsciiDigit(p[i])) return false;
    return true;
}

// The GTIN as a view into the code itself, so the row loop allocates nothing for codes it skips.
std::optional<std::string_view> FindGtin(std::string_view kiz) {
    if (kiz.empty()) return std::nullopt;
    // Almost every stored code begins with its GTIN, and a match at the start is the leftmost one.
    if (kiz.size() >= 16 && kiz[0] == '0' && kiz[1] == '1' && AllDigits(kiz.data() + 2, 14))
        return kiz.substr(2, 14);
    re2::StringPiece gtin;
    if (!RE2::PartialMatch(kiz, GtinPattern(), &gtin)) return std::nullopt;
    return std::string_view(gtin.data(), gtin.size());
}

std::uint64_t DigitsValue(std::string_view digits) noexcept {
    std::uint64_t v = 0;
    for (char c : digits)
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    return v;
}

// Barcode and GTIN have fixed lengths once accepted, so their digits as numbers are an exact key.
struct PairKey {
    std::uint64_t barcode;
    std::uint64_t gtin;
    bool operator==(const PairKey&) const = default;
};

std::uint64_t Hash(const PairKey& k) noexcept {
    std::uint64_t h = k.barcode * 0x9E3779B97F4A7C15ull ^ k.gtin;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

// A marking code of one pair in 16 bytes. Nearly every code is "01", the pair's GTIN, "21" and a short
// serial; all codes of a pair that begin with "01" and its GTIN share those 16 characters, so the rest
// alone tells them apart. The form says whether "21" was dropped from the rest and the length tells
// zero bytes of the code from the zero fill, so two packed codes of one pair are equal exactly when
// their texts are. A code that does not pack is kept whole, and a packed one never equals a whole one
// because whether a code packs depends on its text alone.
struct PackedCode {
    std::uint64_t lo = 0;  // form, length, first six characters
    std::uint64_t hi = 0;  // next eight characters, zero-filled
    auto operator<=>(const PackedCode&) const = default;
};

// Nothing when the code does not begin with "01" and the pair's GTIN, or when its rest does not fit.
std::optional<PackedCode> Pack(std::string_view kiz, bool gtinAtStart) noexcept {
    if (!gtinAtStart) return std::nullopt;
    char form = 1;
    std::string_view rest = kiz.substr(16);
    if (rest.starts_with("21")) {
        form = 2;
        rest.remove_prefix(2);
    }
    if (rest.size() > 14) return std::nullopt;
    char buf[16] = {form, static_cast<char>(rest.size())};
    std::memcpy(buf + 2, rest.data(), rest.size());
    PackedCode c;
    std::memcpy(&c.lo, buf, 8);
    std::memcpy(&c.hi, buf + 8, 8);
    return c;
}

// Everything gathered for one pair. Codes that pack are kept packed, the rest whole; both lists keep
// repeats until the end, where sorting them leaves the distinct codes side by side.
struct Pair {
    PairKey key{0, 0};
    std::int64_t nmId = 0;
    std::vector<PackedCode> codes;
    std::string lastSeen;
    std::string article;
    std::vector<std::string> otherCodes;
};

// A hint that memory will be read soon, so the misses of a batch's rows overlap.
inline void Prefetch(const void* p) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The pairs in first-seen order behind a flat open-addressing index that holds the keys itself, so a
// lookup touches one slot and a node-based map's pointer chase is avoided.
class PairTable {
public:
    PairTable() : slots_(1u << 12) {}

    std::size_t Size() const noexcept { return pairs_.size(); }
    Pair& At(std::uint32_t pos) { return pairs_[pos]; }

    // Room for `more` new pairs without growing, so slots hinted at stay where they are.
    void Reserve(std::size_t more) {
        while ((pairs_.size() + more) * 2 > slots_.size())
            Grow();
    }
    void PrefetchSlot(std::uint64_t hash) const noexcept { Prefetch(&slots_[hash & (slots_.size() - 1)]); }

    // The pair's position; an unknown key becomes a new pair.
    std::uint32_t Find(const PairKey& key, std::uint64_t hash) {
        Reserve(1);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.pos == kEmpty) {
                s = Slot{key, static_cast<std::uint32_t>(pairs_.size())};
                Pair& fresh = pairs_.emplace_back();
                fresh.key = key;
                fresh.codes.reserve(8);  // most pairs carry many codes: skip the smallest regrowths
                return s.pos;
            }
            if (s.key == key) return s.pos;
        }
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    struct Slot {
        PairKey key{0, 0};
        std::uint32_t pos = kEmpty;
    };

    void Grow() {
        std::vector<Slot> bigger(slots_.size() * 2);
        const std::size_t mask = bigger.size() - 1;
        for (const Slot& s : slots_) {
            if (s.pos == kEmpty) continue;
            std::size_t i = Hash(s.key) & mask;
            while (bigger[i].pos != kEmpty)
                i = (i + 1) & mask;
            bigger[i] = s;
        }
        slots_.swap(bigger);
    }

    std::vector<Slot> slots_;
    std::deque<Pair> pairs_;  // a deque grows without moving what it holds
};

std::string Digits(std::uint64_t v, int width) {
    std::string out(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0 && v != 0; --i, v /= 10)
        out[static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
    return out;
}

std::int32_t DistinctCodes(Pair& pair) {
    std::sort(pair.codes.begin(), pair.codes.end());
    std::sort(pair.otherCodes.begin(), pair.otherCodes.end());
    const auto packed = std::unique(pair.codes.begin(), pair.codes.end()) - pair.codes.begin();
    const auto whole = std::unique(pair.otherCodes.begin(), pair.otherCodes.end()) - pair.otherCodes.begin();
    return static_cast<std::int32_t>(packed + whole);
}

void AddRow(Pair& pair, std::string_view kiz, bool gtinAtStart, std::string_view art, std::int64_t nmId,
            std::string_view created) {
    if (const auto packed = Pack(kiz, gtinAtStart))
        pair.codes.push_back(*packed);
    else
        pair.otherCodes.emplace_back(kiz);
    if (CompareOrdinal(created, pair.lastSeen) > 0) pair.lastSeen.assign(created);
    if (nmId != 0) pair.nmId = nmId;
    if (pair.article.empty() && !art.empty()) pair.article.assign(art);
}

// Kept rows wait in small batches: first every row of a batch finds its pair, then every row is added.
// The lookups of different rows do not wait for each other, so their cache misses overlap instead of
// adding up; the row's texts are copied because SQLite reuses their memory on the next step.
class RowBatch {
public:
    RowBatch() { rows_.reserve(kSize); }

    // True when the batch is full.
    bool Add(const PairKey& key, std::string_view kiz, bool gtinAtStart, std::string_view art,
             std::int64_t nmId, std::string_view created) {
        rows_.push_back(Row{key, 0, 0, gtinAtStart, nmId, Keep(kiz), Keep(art), Keep(created)});
        return rows_.size() == kSize;
    }

    void Flush(PairTable& pairs) {
        pairs.Reserve(rows_.size());
        for (Row& r : rows_) {
            r.hash = Hash(r.key);
            pairs.PrefetchSlot(r.hash);
        }
        for (Row& r : rows_) {
            r.pos = pairs.Find(r.key, r.hash);
            const Pair& pair = pairs.At(r.pos);
            Prefetch(&pair);
            Prefetch(reinterpret_cast<const char*>(&pair) + 64);
        }
        for (const Row& r : rows_) {
            const Pair& pair = pairs.At(r.pos);
            Prefetch(pair.codes.data() + pair.codes.size());
            Prefetch(pair.lastSeen.data());
        }
        for (const Row& r : rows_)
            AddRow(pairs.At(r.pos), Text(r.kiz), r.gtinAtStart, Text(r.art), r.nmId, Text(r.created));
        rows_.clear();
        text_.clear();
    }

private:
    static constexpr std::size_t kSize = 64;
    struct Span {
        std::size_t offset;
        std::size_t size;
    };
    struct Row {
        PairKey key;
        std::uint64_t hash;
        std::uint32_t pos;
        bool gtinAtStart;
        std::int64_t nmId;
        Span kiz, art, created;
    };

    Span Keep(std::string_view v) {
        const Span span{text_.size(), v.size()};
        text_.append(v);
        return span;
    }
    std::string_view Text(Span span) const noexcept {
        return std::string_view(text_).substr(span.offset, span.size);
    }

    std::vector<Row> rows_;
    std::string text_;
};

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

std::string_view ColumnText(sqlite3_stmt* s, int col) noexcept {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    if (p == nullptr) return {};
    return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
}

// A stored card id that is not a whole number fails the table, as any unreadable value does.
std::int64_t ColumnInt64(sqlite3_stmt* s, int col) {
    switch (sqlite3_column_type(s, col)) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER:
            return sqlite3_column_int64(s, col);
        case SQLITE_FLOAT: {
            const double d = std::nearbyint(sqlite3_column_double(s, col));
            if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                return static_cast<std::int64_t>(d);
            break;
        }
        case SQLITE_TEXT:
            if (const auto v = ParseInt64(TrimView(ColumnText(s, col)))) return *v;
            break;
        default:
            break;
    }
    throw SQLite::Exception("значение nm_id не является целым числом");
}

// Most barcodes carry no blanks; the full Unicode trim is only needed when an edge byte could be one.
std::string_view TrimBarcode(std::string_view s) noexcept {
    auto plain = [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x80;
    };
    if (!s.empty() && plain(s.front()) && plain(s.back())) return s;
    return TrimView(s);
}

bool HasColumn(const std::vector<std::string>& columns, std::string_view name) {
    for (const auto& c : columns)
        if (EqualsIgnoreCase(c, name)) return true;
    return false;
}

std::vector<PairStat> ReadPairs(const std::filesystem::path& dbPath, const std::string& table) {
    // The connection never leaves this call's thread, so SQLite's per-call locking is only overhead.
    SQLite::Database db(FileIo::PathText(dbPath),
                        SQLite::OPEN_READONLY | SQLite::OPEN_PRIVATECACHE | SQLite::OPEN_NOMUTEX);
    db.exec("PRAGMA busy_timeout=5000;");

    std::vector<std::string> columns;
    {
        SQLite::Statement q(db, "SELECT name FROM pragma_table_info('" + table + "')");
        while (q.executeStep())
            columns.push_back(q.getColumn(0).getString());
    }
    if (!HasColumn(columns, "sku") || !HasColumn(columns, "kiz")) return {};
    const char* article = HasColumn(columns, "article") ? "article" : "''";
    const std::string sql = std::string("SELECT sku, kiz, ") + article +
                            ", COALESCE(nm_id,0), COALESCE(created_at,'') FROM " + table;

    // The SQLiteCpp column objects cost a reference count per value; a million rows go through the C API.
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(db.getHandle(), sql.c_str(), -1, &raw, nullptr);
    StatementPtr stmt(raw);
    if (prepared != SQLITE_OK) throw SQLite::Exception(db.getHandle(), prepared);

    PairTable pairs;
    RowBatch batch;
    sqlite3_stmt* s = stmt.get();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::string_view barcode = TrimBarcode(ColumnText(s, 0));
        const std::string_view kiz = ColumnText(s, 1);
        const std::string_view art = ColumnText(s, 2);
        const std::int64_t nmId = ColumnInt64(s, 3);
        const std::string_view created = ColumnText(s, 4);

        if (barcode.empty() || !BarcodeOk(barcode)) continue;
        const auto gtin = FindGtin(kiz);
        if (!gtin) continue;
        if (batch.Add(PairKey{DigitsValue(barcode), DigitsValue(*gtin)}, kiz, gtin->data() == kiz.data() + 2,
                      art, nmId, created))
            batch.Flush(pairs);
    }
    batch.Flush(pairs);
    if (rc != SQLITE_DONE) throw SQLite::Exception(db.getHandle(), rc);

    std::vector<PairStat> result(pairs.Size());
    for (std::uint32_t i = 0; i < pairs.Size(); ++i) {
        Pair& pair = pairs.At(i);
        PairStat& out = result[i];
        out.Barcode = Digits(pair.key.barcode, 13);
        out.Gtin = Digits(pair.key.gtin, 14);
        out.LastSeen = std::move(pair.lastSeen);
        out.Article = std::move(pair.article);
        out.NmId = pair.nmId;
        out.KizCount = DistinctCodes(pair);
    }
    return result;
}

// Only a file that is not there is "no database yet". A folder that refuses to be looked into is a
// database that cannot be read, told as one that cannot be opened.
bool FileExists(const std::filesystem::path& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec && st.type() != std::filesystem::file_type::not_found)
        throw SQLite::Exception(ec.message().c_str(), SQLITE_CANTOPEN);
    return std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

void Report(const LineSink& sink, std::string_view table, std::string_view message) noexcept {
    try {
        Emit(sink, "  [" + std::string(table) + "] не прочитано: " + std::string(message));
    } catch (...) {
        // A failing listener must not turn a reader that never throws into one that does.
    }
}

// The failure in the seller's words; a failure that is not the database's own still names the file.
std::string Failure(const std::exception& e, const std::filesystem::path& dbPath) {
    if (auto text = DbError::Explain(e, dbPath)) return *text;
    return DbError::Explain(-1, dbPath, e.what());
}

}  // namespace

std::optional<std::string> GtinFrom(std::string_view kiz) {
    const auto gtin = FindGtin(kiz);
    if (!gtin) return std::nullopt;
    return std::string(*gtin);
}

bool BarcodeOk(std::string_view barcode) noexcept {
    if (barcode.size() != 13 || !AllDigits(barcode.data(), 13)) return false;
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i)
        sum += (barcode[i] - '0') * (i % 2 == 0 ? 1 : 3);
    return (10 - sum % 10) % 10 == barcode[12] - '0';
}

TableRead Read(const std::filesystem::path& dbPath, std::string_view table, const LineSink& sink) {
    TableRead read;
    try {
        if (!FileExists(dbPath)) return read;
        // The name is pasted into the statements, so only the two tables of the schema are let through.
        if (!HmDb::IsMarkTable(table)) {
            Report(sink, table, "недопустимое имя таблицы");
            read.failure = "недопустимое имя таблицы: " + std::string(table);
            return read;
        }
        read.pairs = ReadPairs(dbPath, std::string(table));
        return read;
    } catch (const std::exception& e) {
        Report(sink, table, e.what());
        read.failure = Failure(e, dbPath);
    } catch (...) {
        Report(sink, table, "неизвестная ошибка");
        read.failure = Failure(std::runtime_error("неизвестная ошибка"), dbPath);
    }
    return read;
}

std::string UnreadText(std::string_view table, const std::string& failure) {
    const std::string head = table == "archive" ? "не прочитан архив" : "не прочитана лента";
    return head + " (таблица " + std::string(table) + "): " + failure;
}

std::vector<PairStat> ReadTable(const std::filesystem::path& dbPath, std::string_view table,
                                const LineSink& sink) {
    return Read(dbPath, table, sink).pairs;
}

DbState Look(const std::filesystem::path& dbPath) noexcept {
    try {
        if (!FileExists(dbPath)) return DbState::Missing;
        SQLite::Database db(FileIo::PathText(dbPath),
                            SQLite::OPEN_READONLY | SQLite::OPEN_PRIVATECACHE | SQLite::OPEN_NOMUTEX);
        // The first read of the table list checks the file's header and its length against it, and a
        // database in the WAL journal needs its companion files for it. No busy time-out is set: the
        // look never waits for another program.
        SQLite::Statement q(db, "SELECT count(*) FROM sqlite_master");
        q.executeStep();
        return DbState::Readable;
    } catch (const SQLite::Exception& e) {
        // Another program in the middle of its write says nothing about the file itself.
        const int code = e.getErrorCode();
        return code == SQLITE_BUSY || code == SQLITE_LOCKED ? DbState::Readable : DbState::Unreadable;
    } catch (...) {
        return DbState::Unreadable;
    }
}

}  // namespace hm::KizDb
