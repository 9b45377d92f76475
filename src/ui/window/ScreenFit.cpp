#include "ui/window/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace hm::ui {

namespace {

// A Windows title bar and its resize borders at 100 %; other systems' frames are no larger.
constexpr QMargins kUsualFrame(8, 31, 8, 8);

// Where the window system tells the frame only once the window is mapped (X11), and places a window
// itself where it likes, the first exposure fits the window again with the frame as it really is.
class RefitWhenShown : public QObject {
public:
    RefitWhenShown(QWidget* window, QSize wanted, QSize minimum)
        : QObject(window->windowHandle()), window_(window), wanted_(wanted), minimum_(minimum) {
        window->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Expose || !window_->windowHandle()->isExposed()) return false;
        const QRect available = AvailableFor(window_);
        const QMargins frame = window_->windowHandle()->frameMargins();
        if (!frame.isNull() && !available.isEmpty() &&
            !available.contains(window_->geometry().marginsAdded(frame)))
            Place(window_, wanted_, minimum_, frame, available);
        deleteLater();
        return false;
    }

private:
    QWidget* window_;
    QSize wanted_;
    QSize minimum_;
};

}  // namespace

void Place(QWidget* window, QSize wanted, QSize minimum, const QMargins& frame, const QRect& available) {
    window->setMinimumSize(minimum.boundedTo(RoomOn(available, frame)));
    const QRect content = FitOnScreen(wanted, frame, available);
    window->resize(content.size());
    // Placed by its frame's corner: a window manager that has not told its frame yet puts the frame
    // there, whatever its size, and the estimate leaves room enough below.
    window->move(content.topLeft() - QPoint(frame.left(), frame.top()));
}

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
    Place(window, wanted, minimum, FrameOf(window), available);
    if (window->windowHandle()) new RefitWhenShown(window, wanted, minimum);
}

}  // namespace hm::ui
