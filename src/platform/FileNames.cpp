// The names Windows keeps for itself. A folder called "CON" or "aux.txt" opens a device, and one ending in
// a dot or a space is stored without it, so it names another folder.
#include <algorithm>
#include <array>
#include <cctype>

#include "platform/Platform.h"

namespace hm::Platform {

namespace {

char Upper(char c) noexcept {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool EqualsUpper(std::string_view text, std::string_view upper) noexcept {
    return text.size() == upper.size() &&
           std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) { return Upper(a) == b; });
}

// CON, PRN, AUX, NUL, COM0..COM9, LPT0..LPT9, and COM/LPT with a superscript 1, 2 or 3, which the
// system reads as the same digits.
bool IsDeviceName(std::string_view stem) noexcept {
    static constexpr std::array<std::string_view, 4> fixed = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view f : fixed)
        if (EqualsUpper(stem, f)) return true;
    if (stem.size() < 4) return false;
    const std::string_view head = stem.substr(0, 3);
    if (!EqualsUpper(head, "COM") && !EqualsUpper(head, "LPT")) return false;
    const std::string_view tail = stem.substr(3);
    if (tail.size() == 1) return tail[0] >= '0' && tail[0] <= '9';
    return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

}  // namespace

bool IsWindowsReservedName(std::string_view name) noexcept {
    if (name.empty()) return true;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return true;
    if (name.back() == '.' || name.back() == ' ') return true;
    // "nul.txt" and "CON .log" open the device too: the part before the first dot counts, without
    // trailing spaces.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    return IsDeviceName(stem);
}

}  // namespace hm::Platform
