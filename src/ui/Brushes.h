#pragma once
// The window's fixed colours, as the status bar, the legend and the grid use them.
#include <QColor>

#include <cstdint>

namespace hm::ui {

inline QColor Argb(std::uint32_t argb) {
    return QColor::fromRgba(argb);
}

namespace Brushes {
inline constexpr std::uint32_t Ok = 0xFFDDF3DDu;       // successful outcomes
inline constexpr std::uint32_t Error = 0xFFFFD5D5u;    // failures
inline constexpr std::uint32_t Neutral = 0xFFE6E6E6u;  // progress and neutral messages
inline constexpr std::uint32_t Window = 0xFFC9C9C9u;   // every window's background
}  // namespace Brushes

}  // namespace hm::ui
