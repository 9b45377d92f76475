#include "ui/FocusReturn.h"

namespace hm::ui {

void FocusReturn::Leave(const std::vector<QWidget*>& buttons, QWidget* standIn) {
    for (QWidget* button : buttons) {
        // The window's focus, also while a dialog over it has the keyboard.
        if (button->window()->focusWidget() != button) continue;
        button_ = button;
        standIn_ = standIn;
        standIn->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void FocusReturn::Return() {
    QWidget* button = button_;
    QWidget* standIn = standIn_;
    button_.clear();
    standIn_.clear();
    if (!button || !standIn || !button->isEnabled()) return;
    if (button->window()->focusWidget() == standIn) button->setFocus(Qt::OtherFocusReason);
}

}  // namespace hm::ui
