#include "ui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace hm::ui {

namespace {

// A Windows title bar and its resize borders at 100 %; other systems' frames are no larger.
constexpr QMargins kUsualFrame(8, 31, 8, 8);

}  // namespace

QRect AvailableFor(const QWidget* window) {
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : window;
    const QScreen* screen = owner->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins FrameOf(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    return frame.isNull() ? kUsualFrame : frame;
}

QSize RoomOn(const QRect& available, const QMargins& frame) {
    return QSize(std::max(0, available.width() - frame.left() - frame.right()),
                 std::max(0, available.height() - frame.top() - frame.bottom()));
}

QRect FitOnScreen(QSize wanted, const QMargins& frame, const QRect& available) {
    const QSize size = wanted.boundedTo(RoomOn(available, frame));
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(available.center());
    // An odd pixel of centring must not push the frame past the top or left edge.
    outer.moveLeft(std::max(outer.left(), available.left()));
    outer.moveTop(std::max(outer.top(), available.top()));
    return outer.marginsRemoved(frame);
}

void PlaceOnScreen(QWidget* window, QSize wanted, QSize minimum) {
    const QRect available = AvailableFor(window);
    if (available.isEmpty()) return;
    const QMargins frame = FrameOf(window);
    window->setMinimumSize(minimum.boundedTo(RoomOn(available, frame)));
    window->setGeometry(FitOnScreen(wanted, frame, available));
}

}  // namespace hm::ui
