// The user's own changes of the rows: the tick box, "Отметить все" / "Снять все", and a press on a line
// that highlights every row holding the same GTIN.
#include <QMouseEvent>
#include <QTableView>

#include "matching/Codeweave.h"
#include "ui/GtinCheckDialog.h"
#include "ui/MainWindow.h"
#include "ui/RowsDelegate.h"
#include "ui/RowsModel.h"

namespace hm {

void MainWindow::RowCheck_Click(int line) {
    if (Busy || line < 0 || line >= GridRows->size()) return;
    const GtinRowPtr row = GridRows->At(line);
    if (row->Check()) {
        // Taking a row out of work needs no confirmation, whatever it holds.
        row->SetCheck(false);
        UpdateSel();
        return;
    }
    if (!row->NeedsConfirmation()) {
        row->SetCheck(true);
        UpdateSel();
        return;
    }
    // Unticked while the dialog asks: only a confirmed GTIN ticks it again.
    row->SetCheck(false);
    UpdateSel();
    auto* dialog = new GtinCheckDialog(this, row);
    connect(dialog, &QDialog::finished, this, [this, dialog, row](int answer) {
        dialog->deleteLater();
        const GtinOptionPtr picked = answer == QDialog::Accepted ? dialog->Picked : nullptr;
        if (!picked) {
            Status("Строка " + row->Barcode + ": GTIN не подтверждён — в работу не взята.");
            return;
        }
        row->SetSelectedOption(picked);
        row->CheckedByUser = true;
        row->SetCheck(true);
        UpdateSel();
        Status("Строка " + row->Barcode + ": выбран GTIN " + picked->Gtin + " — взята в работу.", true);
    });
    dialog->open();
}

void MainWindow::BtnAll_Click() {
    for (const GtinRowPtr& row : GridRows->Rows())
        if (row->Valid && row->CanCheck() && !row->NeedsConfirmation()) row->SetCheck(true);
    UpdateSel();
}

void MainWindow::BtnNone_Click() {
    for (const GtinRowPtr& row : GridRows->Rows())
        row->SetCheck(false);
    UpdateSel();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == RowsGrid->viewport() && event->type() == QEvent::MouseButtonPress)
        RowsGrid_PointerPressed(static_cast<QMouseEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

void MainWindow::RowsGrid_PointerPressed(QMouseEvent* event) {
    if (Busy) return;
    const QPoint point = event->position().toPoint();
    const QModelIndex index = RowsGrid->indexAt(point);
    if (!index.isValid() || RowsDelegate::InsideControl(RowsGrid, index, point)) return;
    const GtinRowPtr row = GridRows->At(index.row());
    const std::string key = row->KeyGtin();
    if (key.empty()) {
        Codeweave::ClearLink(GridRows->Rows());
        UpdateSel();
        Status("Строка " + row->Barcode + ": GTIN не найден — показывать нечего.");
        return;
    }
    const int highlighted = Codeweave::SelectLink(GridRows->Rows(), *row);
    UpdateSel();
    if (highlighted == 0) {
        Status("Подсветка связки снята.");
        return;
    }
    int hidden = 0;
    for (const GtinRowPtr& r : GridRows->Rows())
        hidden += r->LinkHidden() ? 1 : 0;
    const int others = highlighted - 1;
    std::string text = "GTIN " + key + ": тот же код ещё в " + std::to_string(others) + " стр. " +
                       (others > 0 ? "— их видно по синему цвету." : "— больше нигде не встречается.");
    if (hidden > 0)
        text += " В " + std::to_string(hidden) +
                " стр. тот же код лежит в списке (⚠) — выберите его там, чтобы увидеть.";
    Status(text, true);
}

}  // namespace hm
