#pragma once
// Whole-file reads and the one way the program replaces a file: write a temporary file beside it, then
// rename it over the old one, so that a failure or a crash in the middle leaves either the old content
// or the new one, never half of it.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/Error.h"

namespace hm::FileIo {

// The file's bytes. Throws IoError when it cannot be opened or read (a missing file included).
std::string ReadWholeFile(const std::filesystem::path& path);

// The path as UTF-8, for messages (the narrow form of a path is the system code page on Windows).
std::string PathText(const std::filesystem::path& path);
// The path a UTF-8 text names (an argument, a stored text). A narrow std::string turned into a path
// directly is read in the system code page on Windows.
std::filesystem::path PathFromUtf8(std::string_view text);

// The text without a leading UTF-8 byte-order mark.
std::string_view SkipUtf8Bom(std::string_view text) noexcept;

// Bytes read as UTF-8 text, the way the stored files and the answers of the servers are read: without a
// leading byte-order mark, each ill-formed sequence replaced by U+FFFD (ToValidUtf8), so a stray byte
// of another encoding costs one character and not the whole file.
std::string DecodeText(std::string_view bytes);

// Replaces the file's content with `content`, durably: the new bytes and the rename reach the disk
// before it returns, so not even a power cut leaves an empty or half-written file. The folder must exist.
// Throws IoError naming the file and the cause in Russian; on failure the previous file is untouched and
// no temporary file is left behind. Temporary twins of the same file that a killed process left behind
// (kStaleTemporaryAge or older) are removed first.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view content);

// A temporary twin younger than this may belong to a save that another program is making right now.
inline constexpr std::chrono::minutes kStaleTemporaryAge{5};

// Removes the temporary twins "<file>.<16 hex digits>.tmp" of the file that are older than `age`, by
// their modification time (other twins: `hexDigits` and `suffix`, as the update's "<installer>.<32 hex
// digits>.part"). Never throws; a twin that cannot be removed stays.
void RemoveStaleTemporaries(const std::filesystem::path& path, std::chrono::minutes age,
                            std::size_t hexDigits = 16, std::string_view suffix = ".tmp") noexcept;

// The failure of a file operation as the user reads it: "<what> <path>: <cause>", the cause in the
// program's own words (Platform::FileErrorText).
IoError FileFailure(std::string_view what, const std::filesystem::path& path, const std::error_code& code);

// Creates the folder and its missing parents. Throws IoError ("не создана папка …").
void CreateFolders(const std::filesystem::path& path);

}  // namespace hm::FileIo
