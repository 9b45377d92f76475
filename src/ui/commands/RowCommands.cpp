/*
 * Applies the user's own changes to the grid's rows on the UI thread: a press on a row's tick,
 * ticking all or none, and a press that highlights the rows sharing a GTIN. Each change sets state
 * on the row objects and then calls session_.UpdateSel() so the session sees it. Presses while the
 * gate is busy, or on a line outside the grid, change nothing. A tick that needs confirmation goes
 * through a GtinCheckDialog opened non-modally, whose answer arrives later through its finished
 * signal.
 */
#include "ui/commands/RowCommands.h"

#include <string>
#include <utility>

#include "matching/Codeweave.h"
#include "ui/commands/CabinetSession.h"
#include "ui/dialogs/GtinCheckDialog.h"
#include "ui/grid/RowsModel.h"

namespace hm::ui {

RowCommands::RowCommands(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window)
    : Command(session, gate, std::move(status), window, "строк", "Строки") {}

void RowCommands::RowCheck_Click(int line) {
    if (gate_.IsBusy() || line < 0 || line >= session_.GridRows()->size()) return;
    const GtinRowPtr row = session_.GridRows()->At(line);
    if (row->Check()) {
        // Taking a row out of work needs no confirmation, whatever it holds.
        row->SetCheck(false);
        session_.UpdateSel();
        return;
    }
    if (!row->NeedsConfirmation()) {
        row->SetCheck(true);
        session_.UpdateSel();
        return;
    }
    // Unticked while the dialog asks: only a confirmed GTIN ticks it again.
    row->SetCheck(false);
    session_.UpdateSel();
    auto* dialog = new GtinCheckDialog(window_, row);
    // The row is captured with the dialog, so the answer lands on the row it was opened for; the
    // dialog is deleted later because this runs inside its own signal.
    connect(dialog, &QDialog::finished, this, [this, dialog, row](int answer) {
        dialog->deleteLater();
        // A cancel, or an accept with no option picked, leaves the row unticked.
        const GtinOptionPtr picked = answer == QDialog::Accepted ? dialog->Picked() : nullptr;
        if (!picked) {
            Status("Строка " + row->Barcode + ": GTIN не подтверждён — в работу не взята.");
            return;
        }
        row->SetSelectedOption(picked);
        row->CheckedByUser = true;
        row->SetCheck(true);
        session_.UpdateSel();
        Status("Строка " + row->Barcode + ": выбран GTIN " + picked->Gtin + " — взята в работу.", true);
    });
    dialog->open();
}

void RowCommands::BtnAll_Click() {
    // Only rows whose TicksUnasked() holds get ticked; the others keep their tick as it was.
    for (const GtinRowPtr& row : session_.GridRows()->Rows())
        if (row->TicksUnasked()) row->SetCheck(true);
    session_.UpdateSel();
}

void RowCommands::BtnNone_Click() {
    for (const GtinRowPtr& row : session_.GridRows()->Rows())
        row->SetCheck(false);
    session_.UpdateSel();
}

void RowCommands::HighlightLine(int line) {
    if (gate_.IsBusy() || line < 0 || line >= session_.GridRows()->size()) return;
    const GtinRowPtr row = session_.GridRows()->At(line);
    const std::string key = row->KeyGtin();
    if (key.empty()) {
        Codeweave::ClearLink(session_.GridRows()->Rows());
        session_.UpdateSel();
        Status("Строка " + row->Barcode + ": GTIN не найден — показывать нечего.");
        return;
    }
    const int highlighted = Codeweave::SelectLink(session_.GridRows()->Rows(), *row);
    session_.UpdateSel();
    if (highlighted == 0) {
        Status("Подсветка связки снята.");
        return;
    }
    int hidden = 0;
    for (const GtinRowPtr& r : session_.GridRows()->Rows())
        hidden += r->LinkHidden() ? 1 : 0;
    // The count includes the pressed row itself: 3 highlighted rows mean 2 others.
    const int others = highlighted - 1;
    std::string text = "GTIN " + key + ": тот же код ещё в " + std::to_string(others) + " стр. " +
                       (others > 0 ? "— их видно по синему цвету." : "— больше нигде не встречается.");
    if (hidden > 0)
        text += " В " + std::to_string(hidden) +
                " стр. тот же код лежит в списке (⚠) — выберите его там, чтобы увидеть.";
    Status(text, true);
}

}  // namespace hm::ui
