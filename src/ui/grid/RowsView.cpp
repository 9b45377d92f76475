#include "ui/grid/RowsView.h"

#include <QAbstractItemDelegate>
#include <QFocusEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "ui/accessibility/Accessibility.h"
#include "ui/grid/RowsModel.h"

namespace hm::ui {

namespace {

constexpr int kFocusFrame = 2;
// Up to this many lines a fitted column measures every line.
constexpr int kMeasuredAll = 200;
constexpr int kWidestPerLook = 24;
// How many lines a column measures from the top while the grid is not on the screen.
constexpr int kLinesInSight = 60;

}  // namespace

void RowsView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    if (auto* rows = qobject_cast<RowsModel*>(model)) {
        connect(rows, &RowsModel::TickChanged, this, [this](int line) { Pend(ticks_, line); });
        connect(rows, &RowsModel::HighlightChanged, this, [this](int line) { Pend(highlights_, line); });
        connect(rows, &RowsModel::LineTextChanged, this, [this](int line) { Pend(texts_, line); });
        // Lines that leave take their news with them.
        const auto forget = [this] {
            ticks_.clear();
            highlights_.clear();
            texts_.clear();
        };
        connect(rows, &QAbstractItemModel::modelReset, this, forget);
        connect(rows, &QAbstractItemModel::rowsRemoved, this, forget);
    }
}

void RowsView::Pend(std::vector<int>& lines, int line) {
    lines.push_back(line);
    if (due_) return;
    due_ = true;
    QTimer::singleShot(0, this, [this] { Flush(); });
}

void RowsView::Flush() {
    due_ = false;
    LineChanges changes{std::move(ticks_), std::move(highlights_), std::move(texts_)};
    ticks_.clear();
    highlights_.clear();
    texts_.clear();
    SayLineChanges(this, std::move(changes));
}

bool RowsView::Describes(const QModelIndex& index) const {
    return !alongLine_ || !hasFocus() || index.row() != currentIndex().row();
}

void RowsView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    alongLine_ = current.isValid() && previous.isValid() && current.row() == previous.row();
    // Before the toolkit's focus event for the cell, so a reader reads the description it has now.
    if (current.isValid() && hasFocus()) SayDescriptionChanged(this, current);
    QTableView::currentChanged(current, previous);
}

void RowsView::focusInEvent(QFocusEvent* event) {
    alongLine_ = false;
    if (currentIndex().isValid()) SayDescriptionChanged(this, currentIndex());
    QTableView::focusInEvent(event);
    viewport()->update();
    // The toolkit names the table as the focus after this handler; the cell's own event follows it.
    QTimer::singleShot(0, this, [this] {
        if (hasFocus()) SayCurrentCellFocused(this);
    });
}

int RowsView::sizeHintForColumn(int column) const {
    // The toolkit measures up to a thousand lines from the top, every text shaped anew: with a big
    // result that held the window for most of a tenth of a second each time rows came in, and it still
    // missed a wider text further down. Here the lines in sight and the lines with the longest texts
    // of the column are measured, the same way.
    const auto* rows = qobject_cast<const RowsModel*>(model());
    if (!rows || rows->size() <= kMeasuredAll) return QTableView::sizeHintForColumn(column);
    ensurePolished();
    std::vector<int> lines = rows->WidestLines(column, kWidestPerLook);
    const int last = rows->size() - 1;
    const int top = std::max(0, rowAt(0));
    int bottom = isVisible() ? rowAt(viewport()->height() - 1) : -1;
    if (bottom < 0) bottom = std::min(last, top + kLinesInSight);
    for (int line = top; line <= bottom; ++line)
        lines.push_back(line);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int hint = 0;
    for (const int line : lines) {
        const QModelIndex index = rows->index(line, column);
        hint = std::max(hint, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    return showGrid() ? hint + 1 : hint;
}

void RowsView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void RowsView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    // With no line there is no current cell to frame: the grid itself shows that it has the focus.
    if (!hasFocus() || (model() && model()->rowCount() > 0)) return;
    QPainter painter(viewport());
    painter.setPen(
        QPen(palette().color(QPalette::Highlight), kFocusFrame, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    const int inset = kFocusFrame / 2;
    painter.drawRect(viewport()->rect().adjusted(inset, inset, -inset - 1, -inset - 1));
}

}  // namespace hm::ui
