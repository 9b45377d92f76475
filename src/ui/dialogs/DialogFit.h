#pragma once
// The shared shape of the program's dialogs. They are not resizable: a fixed width, and a height that fits
// the content at that width, never below the dialog's minimum, and never more than the screen has room for.
// The focus shows from the start.
class QDialog;
class QHBoxLayout;
class QPushButton;

namespace hm {

void FitDialog(QDialog* dialog, int width, int minHeight);
// The same for a dialog already shown whose content has changed.
void RefitDialog(QDialog* dialog, int width, int minHeight);

// A dialog's answer buttons, the declining one first: right-aligned, 8 apart, `gap` below the content.
QHBoxLayout* AnswerRow(QPushButton* no, QPushButton* yes, int gap = 16);

}  // namespace hm
