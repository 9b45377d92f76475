/*
 * A QLayout that owns its items and flows them left to right, each at its own hinted width and the
 * one fixed line height. Arrange does both the measuring and the placing: heightForWidth calls it
 * only to get the height, and setGeometry calls it to place the items.
 */
#include "ui/window/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace hm {

FlowLayout::FlowLayout(QWidget* parent, int lineHeight) : QLayout(parent), lineHeight_(lineHeight) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // The layout owns its items, so it takes each one out and deletes it until the list is empty.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    // A zero-height rect with apply off measures without moving anything.
    return Arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    int width = 0;
    for (const QLayoutItem* item : items_)
        width += item->sizeHint().width();
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), lineHeight_ + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

int FlowLayout::Arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    for (QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        // Only an item that is not first on its line wraps, so an item wider than the area
        // overflows on its own line instead of wrapping forever. With an area 300 wide and items
        // 120 wide, the third starts at 240, 240+120 > 300, so it opens a second line.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight_;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), QSize(hint.width(), lineHeight_)));
        x += hint.width();
    }
    const QMargins m = contentsMargins();
    // Measured from the rect's top through the last line, plus the bottom margin. With margins
    // 6/6, line height 22 and two lines: y = 28, so 28+22+6 = 56. No items still gives one line.
    return y + lineHeight_ - rect.y() + m.bottom();
}

}  // namespace hm
