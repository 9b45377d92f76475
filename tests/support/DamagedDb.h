#pragma once
// Order-mark databases damaged on purpose, the ways a disk, a crash or another program leave them.
#include <filesystem>
#include <string>

namespace hm::test {

// Overwrites one page of the table's rows with bytes no page holds, while the list of tables and every
// other table stay readable: the table's first page below its root, or the root itself when the rows
// all fit on it. Rows with sticker numbers above the table's highest go to its last page, so they can
// still be added beside the damage. No connection may be open on the file.
// WholePage fills that page with bytes no page holds; OneRecord leaves the page sound and spoils the
// header of its first row alone, which a walk over the table's pages does not notice.
enum class Damage { WholePage, OneRecord };
void DamageRowsOf(const std::filesystem::path& db, const std::string& table,
                  Damage damage = Damage::WholePage);

// Cuts the file to half its length, as a copy broken off half-way leaves it.
void CutInHalf(const std::filesystem::path& db);

// Overwrites the file's first 4096 bytes, where its header and list of tables stand, with zeros.
void OverwriteStart(const std::filesystem::path& db);

}  // namespace hm::test
