#pragma once
// Keeping windows on the screen: a window and its frame never reach past the screen's available area
// (the desktop without its task bar), whatever the screen's size and scale.
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace hm::ui {

// The available area of the screen a window shows on: a dialog's owner's screen, else its own.
QRect AvailableFor(const QWidget* window);

// The frame the window system puts around the window. Before the window is mapped some systems do not
// know it yet; a title bar and borders of the usual size stand in then, so a fit is never too tight.
QMargins FrameOf(const QWidget* window);

// The room a window's content has on the area once its frame is counted.
QSize RoomOn(const QRect& available, const QMargins& frame);

// Where a window's content goes: the wanted size where it fits, else as much as there is room for,
// centred on the area with the frame wholly inside it.
QRect FitOnScreen(QSize wanted, const QMargins& frame, const QRect& available);

// Sizes and places a top-level window on its screen: the wanted size where it fits, else the room;
// the minimum size shrinks with the room, so a very small screen still takes the whole window. Called
// as the window first shows; it checks again once the window system has shown it.
void PlaceOnScreen(QWidget* window, QSize wanted, QSize minimum);
// The same with a known frame and area.
void Place(QWidget* window, QSize wanted, QSize minimum, const QMargins& frame, const QRect& available);

}  // namespace hm::ui
