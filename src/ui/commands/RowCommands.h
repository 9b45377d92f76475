#pragma once
// The user's own changes of the rows: the tick box (the tick is decided here, never by the box itself;
// several GTINs or a shared one go through the check dialog), "Отметить все" / "Снять все", and a press
// on a line, which highlights every row holding its GTIN.
#include "ui/commands/Command.h"

namespace hm::ui {

class RowCommands : public Command {
    Q_OBJECT

public:
    RowCommands(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window);

    void RowCheck_Click(int line);
    void BtnAll_Click();
    void BtnNone_Click();
    // The press on a line, by the mouse or by Enter on the current line.
    void HighlightLine(int line);
};

}  // namespace hm::ui
