// The user's own changes of the rows: the tick box, "Отметить все" / "Снять все", and a press on a line
// that highlights every row holding the same GTIN; by the mouse and by the keyboard alike.
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>

#include "matching/Codeweave.h"
#include "ui/GtinCheckDialog.h"
#include "ui/MainWindow.h"
#include "ui/RowsDelegate.h"
#include "ui/RowsModel.h"

namespace hm {

// A ticked row unticks at once, and an unticked row that needs no confirmation ticks at once. Any
// other row gets a GtinCheckDialog and is ticked only when the dialog is accepted with a picked
// option. A busy window or an out-of-range line is ignored.
void MainWindow::RowCheck_Click(int line) {
    if (IsBusy() || line < 0 || line >= session_->GridRows()->size()) return;
    const GtinRowPtr row = session_->GridRows()->At(line);
    if (row->Check()) {
        // Taking a row out of work needs no confirmation, whatever it holds.
        row->SetCheck(false);
        session_->UpdateSel();
        return;
    }
    if (!row->NeedsConfirmation()) {
        row->SetCheck(true);
        session_->UpdateSel();
        return;
    }
    // Unticked while the dialog asks: only a confirmed GTIN ticks it again.
    row->SetCheck(false);
    session_->UpdateSel();
    // deleteLater only defers the deletion, so the handler can still read dialog->Picked after
    // calling it.
    auto* dialog = new GtinCheckDialog(this, row);
    connect(dialog, &QDialog::finished, this, [this, dialog, row](int answer) {
        dialog->deleteLater();
        // A rejected dialog and an accepted one with no pick both leave the row unticked.
        const GtinOptionPtr picked = answer == QDialog::Accepted ? dialog->Picked : nullptr;
        if (!picked) {
            Status("Строка " + row->Barcode + ": GTIN не подтверждён — в работу не взята.");
            return;
        }
        row->SetSelectedOption(picked);
        row->CheckedByUser = true;
        row->SetCheck(true);
        session_->UpdateSel();
        Status("Строка " + row->Barcode + ": выбран GTIN " + picked->Gtin + " — взята в работу.", true);
    });
    // open() returns at once; everything after the answer happens in the finished handler.
    dialog->open();
}

// Rows that need confirmation are skipped here; they can only be ticked one at a time, through the
// dialog.
void MainWindow::BtnAll_Click() {
    for (const GtinRowPtr& row : session_->GridRows()->Rows())
        if (row->Valid && row->CanCheck() && !row->NeedsConfirmation()) row->SetCheck(true);
    session_->UpdateSel();
}

// Unticks every row without asking, confirmed ones included.
void MainWindow::BtnNone_Click() {
    for (const GtinRowPtr& row : session_->GridRows()->Rows())
        row->SetCheck(false);
    session_->UpdateSel();
}

// Viewport presses are passed on without being consumed, so the view still selects and edits. Grid
// keys are consumed only when handled. A wheel over the cabinet box without focus is swallowed, so
// scrolling the window never switches the cabinet.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The second press of a double click is a press too: a double click highlights and clears again.
    if (watched == RowsGrid->viewport() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick))
        RowsGrid_PointerPressed(static_cast<QMouseEvent*>(event));
    if (watched == RowsGrid && type == QEvent::KeyPress &&
        RowsGrid_KeyPressed(static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == CabBox && type == QEvent::Wheel && !CabBox->hasFocus()) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::RowsGrid_PointerPressed(QMouseEvent* event) {
    if (IsBusy()) return;
    const QPoint point = event->position().toPoint();
    const QModelIndex index = RowsGrid->indexAt(point);
    // A press on a cell's own control is left to that control and highlights nothing.
    if (!index.isValid() || RowsDelegate::InsideControl(RowsGrid, index, point)) return;
    HighlightLine(index.row());
}

bool MainWindow::RowsGrid_KeyPressed(const QKeyEvent* event) {
    const int key = event->key();
    // The keypad flag is dropped, so the keypad Enter counts as a plain Enter.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Ctrl+Tab leaves the grid for the next widget instead of moving between cells; Ctrl+Shift+Tab
    // or Backtab goes to the previous one.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && mods.testFlag(Qt::ControlModifier)) {
        focusNextPrevChild(key == Qt::Key_Tab && !mods.testFlag(Qt::ShiftModifier));
        return true;
    }
    const QModelIndex current = RowsGrid->currentIndex();
    // With no current cell, every other key goes on to the view.
    if (!current.isValid()) return false;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        HighlightLine(current.row());
        return true;
    }
    // Space and F2 open the list only in the GTIN column; F4 and Alt+Up/Down open it from any
    // column.
    const bool onGtin = current.column() == RowsModel::ColGtin && mods == Qt::NoModifier;
    const bool opens = (key == Qt::Key_F4 && mods == Qt::NoModifier) ||
                       ((key == Qt::Key_Down || key == Qt::Key_Up) && mods == Qt::AltModifier) ||
                       (onGtin && (key == Qt::Key_Space || key == Qt::Key_F2));
    return opens && OpenChoice(current.row());
}

bool MainWindow::OpenChoice(int line) {
    // Only a row with several GTINs (Multi) has a list to open; otherwise the key goes on to the
    // view.
    if (line < 0 || line >= session_->GridRows()->size() || !session_->GridRows()->At(line)->Multi())
        return false;
    const QModelIndex cell = session_->GridRows()->index(line, RowsModel::ColGtin);
    // The GTIN cell is made current first, so the editor opens there even when the key was pressed
    // in another column.
    RowsGrid->setCurrentIndex(cell);
    RowsGrid->edit(cell);
    return true;
}

void MainWindow::HighlightLine(int line) {
    if (IsBusy() || line < 0 || line >= session_->GridRows()->size()) return;
    const GtinRowPtr row = session_->GridRows()->At(line);
    const std::string key = row->KeyGtin();
    // With no key GTIN, any existing highlight is cleared.
    if (key.empty()) {
        Codeweave::ClearLink(session_->GridRows()->Rows());
        session_->UpdateSel();
        Status("Строка " + row->Barcode + ": GTIN не найден — показывать нечего.");
        return;
    }
    const int highlighted = Codeweave::SelectLink(session_->GridRows()->Rows(), *row);
    session_->UpdateSel();
    // A count of zero is reported as the highlight being taken off.
    if (highlighted == 0) {
        Status("Подсветка связки снята.");
        return;
    }
    int hidden = 0;
    for (const GtinRowPtr& r : session_->GridRows()->Rows())
        hidden += r->LinkHidden() ? 1 : 0;
    // The count includes the pressed row itself: 3 highlighted rows read "ещё в 2 стр.".
    const int others = highlighted - 1;
    std::string text = "GTIN " + key + ": тот же код ещё в " + std::to_string(others) + " стр. " +
                       (others > 0 ? "— их видно по синему цвету." : "— больше нигде не встречается.");
    if (hidden > 0)
        text += " В " + std::to_string(hidden) +
                " стр. тот же код лежит в списке (⚠) — выберите его там, чтобы увидеть.";
    Status(text, true);
}

}  // namespace hm
