#pragma once
// The program's dialogs are not resizable: a fixed width, and a height that fits the content at that
// width, never below the dialog's minimum.
class QDialog;

namespace hm {

void FitDialog(QDialog* dialog, int width, int minHeight);

}  // namespace hm
