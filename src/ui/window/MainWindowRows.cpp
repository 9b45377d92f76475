// The grid's own ways in for the mouse and the keyboard: a press on a line, Enter, the choice box's keys.
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>

#include "ui/commands/CabinetSession.h"
#include "ui/commands/RowCommands.h"
#include "ui/grid/RowsDelegate.h"
#include "ui/grid/RowsModel.h"
#include "ui/window/MainWindow.h"

namespace hm {

// Handles three things: presses on the grid's viewport, keys on the grid itself, and wheel turns
// on the cabinet box. Anything not consumed here goes on to QWidget's own filter.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The second press of a double click is a press too: a double click highlights and clears again.
    if (watched == RowsGrid->viewport() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick))
        RowsGrid_PointerPressed(static_cast<QMouseEvent*>(event));
    if (watched == RowsGrid && type == QEvent::KeyPress &&
        RowsGrid_KeyPressed(static_cast<QKeyEvent*>(event)))
        return true;
    // A wheel turn over the cabinet box while it lacks focus is ignored and consumed, so passing
    // the pointer over it cannot switch the cabinet.
    if (watched == CabBox && type == QEvent::Wheel && !CabBox->hasFocus()) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Does nothing while a command runs, off any line, or on a cell's own control
// (RowsDelegate::InsideControl), so clicking that control does not also highlight the line.
void MainWindow::RowsGrid_PointerPressed(QMouseEvent* event) {
    if (IsBusy()) return;
    const QPoint point = event->position().toPoint();
    const QModelIndex index = RowsGrid->indexAt(point);
    if (!index.isValid() || RowsDelegate::InsideControl(RowsGrid, index, point)) return;
    rows_->HighlightLine(index.row());
}

bool MainWindow::RowsGrid_KeyPressed(const QKeyEvent* event) {
    const int key = event->key();
    // The keypad flag is dropped so that keypad Enter counts as an unmodified Enter.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && mods.testFlag(Qt::ControlModifier)) {
        // Ctrl+Tab moves forward; Ctrl+Shift+Tab and Ctrl+Backtab move backward.
        focusNextPrevChild(key == Qt::Key_Tab && !mods.testFlag(Qt::ShiftModifier));
        return true;
    }
    const QModelIndex current = RowsGrid->currentIndex();
    if (!current.isValid()) return false;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        rows_->HighlightLine(current.row());
        return true;
    }
    // Space and F2 open the choice only unmodified on the GTIN column; F4 and Alt+Up or Alt+Down
    // work from any column.
    const bool onGtin = current.column() == RowsModel::ColGtin && mods == Qt::NoModifier;
    const bool opens = (key == Qt::Key_F4 && mods == Qt::NoModifier) ||
                       ((key == Qt::Key_Down || key == Qt::Key_Up) && mods == Qt::AltModifier) ||
                       (onGtin && (key == Qt::Key_Space || key == Qt::Key_F2));
    // When OpenChoice refuses, the key is left to the table's own handling.
    return opens && OpenChoice(current.row());
}

bool MainWindow::OpenChoice(int line) {
    if (line < 0 || line >= session_->GridRows()->size() || !session_->GridRows()->At(line)->Multi())
        return false;
    const QModelIndex cell = session_->GridRows()->index(line, RowsModel::ColGtin);
    RowsGrid->setCurrentIndex(cell);
    RowsGrid->edit(cell);
    return true;
}

}  // namespace hm
