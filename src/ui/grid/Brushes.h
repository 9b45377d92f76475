#pragma once
// Colours of the window as 32-bit ARGB. The status bar's three colours live in the window's style
// sheet, the rows' in the row model.
#include <QColor>

#include <cstdint>

namespace hm::ui {

inline QColor Argb(std::uint32_t argb) {
    return QColor::fromRgba(argb);
}

namespace Brushes {
inline constexpr std::uint32_t Window = 0xFFC9C9C9u;  // every window's background
}  // namespace Brushes

}  // namespace hm::ui
