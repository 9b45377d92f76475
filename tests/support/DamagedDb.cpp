#include "support/DamagedDb.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace hm::test {

namespace {

// Page numbers start at 1; page 1 begins with the file's 100-byte header.
std::vector<unsigned char> ReadPage(const std::filesystem::path& db, std::int64_t page, std::int64_t size) {
    std::ifstream f(db, std::ios::binary);
    f.seekg((page - 1) * size);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    f.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!f) throw std::runtime_error("cannot read page " + std::to_string(page) + " of " + db.string());
    return bytes;
}

std::uint32_t BigEndian(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

void Overwrite(const std::filesystem::path& db, std::int64_t offset, const std::string& bytes) {
    std::fstream f(db, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + db.string());
}

// Steps over one of SQLite's variable-length integers (1 to 9 bytes, high bit set on all but the last).
std::size_t SkipVarint(const std::vector<unsigned char>& page, std::size_t at) {
    for (int i = 0; i < 8 && (page.at(at) & 0x80) != 0; ++i)
        ++at;
    return at + 1;
}

}  // namespace

void DamageRowsOf(const std::filesystem::path& db, const std::string& table, Damage damage) {
    std::int64_t pageSize = 0, root = 0;
    {
        SQLite::Database d(db.string(), SQLite::OPEN_READWRITE);
        // Every page in the file itself, none waiting in the write-ahead log.
        d.exec("PRAGMA wal_checkpoint(TRUNCATE);");
        pageSize = d.execAndGet("PRAGMA page_size").getInt64();
        SQLite::Statement q(d, "SELECT rootpage FROM sqlite_master WHERE type='table' AND name=?");
        q.bind(1, table);
        if (!q.executeStep()) throw std::runtime_error("no table " + table + " in " + db.string());
        root = q.getColumn(0).getInt64();
    }
    const std::vector<unsigned char> page = ReadPage(db, root, pageSize);
    const unsigned char* header = page.data() + (root == 1 ? 100 : 0);
    std::int64_t target = root;
    // An interior page of a table's tree (type 5): its first cell begins with the page number of its
    // leftmost child, and its cell pointers follow a 12-byte header.
    if (header[0] == 0x05) {
        const std::uint32_t cell = BigEndian(header + 12, 2);
        target = BigEndian(page.data() + cell, 4);
    }
    if (damage == Damage::WholePage) {
        Overwrite(db, (target - 1) * pageSize, std::string(static_cast<std::size_t>(pageSize), '\xFF'));
        return;
    }
    // A leaf page of a table (type 13): its first cell is the payload's size, the row id, then the
    // record, whose header (its own size, then one serial type per column) says how to read the values.
    const std::vector<unsigned char> leaf = ReadPage(db, target, pageSize);
    const std::size_t base = target == 1 ? 100 : 0;
    if (leaf.at(base) != 0x0D)
        throw std::runtime_error("page " + std::to_string(target) + " is no table leaf");
    std::size_t at = BigEndian(leaf.data() + base + 8, 2);
    at = SkipVarint(leaf, SkipVarint(leaf, at));  // payload size, row id
    at = SkipVarint(leaf, at);                    // the record header's size
    // Serial types that run on past the header: the page is sound, its first row cannot be decoded.
    Overwrite(db, (target - 1) * pageSize + static_cast<std::int64_t>(at), std::string(2, '\x7F'));
}

void CutInHalf(const std::filesystem::path& db) {
    std::filesystem::resize_file(db, std::filesystem::file_size(db) / 2);
}

void OverwriteStart(const std::filesystem::path& db) {
    Overwrite(db, 0, std::string(4096, '\0'));
}

}  // namespace hm::test
