#include "ui/dialogs/DialogFit.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>

#include <algorithm>

#include "ui/window/ScreenFit.h"

namespace hm {

void FitDialog(QDialog* dialog, int width, int minHeight) {
    QLayout* layout = dialog->layout();
    layout->activate();
    // On a small screen the dialog takes the room there is; what can shrink in it (the cabinet dialog's
    // picture) gives way, so the answer buttons stay on the screen.
    const QSize room = ui::RoomOn(ui::AvailableFor(dialog), ui::FrameOf(dialog));
    if (room.width() > 0) width = std::min(width, room.width());
    int height = std::max(minHeight, layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                                 : layout->totalSizeHint().height());
    if (room.height() > 0) height = std::min(height, room.height());
    dialog->setFixedSize(width, height);
    // Where the focus is shows from the start, not only after the first Tab: a dialog is often opened,
    // and answered, from the keyboard.
    dialog->setAttribute(Qt::WA_KeyboardFocusChange);
}

void RefitDialog(QDialog* dialog, int width, int minHeight) {
    const QRect before = dialog->geometry();
    FitDialog(dialog, width, minHeight);
    if (before.size() == dialog->size()) return;
    // It grows about its middle and stays wholly on the screen, its frame too: growing downwards only
    // would take the answer buttons off a small screen.
    const QRect available = ui::AvailableFor(dialog);
    const QMargins frame = ui::FrameOf(dialog);
    QRect outer = QRect(QPoint(), dialog->size()).marginsAdded(frame);
    outer.moveCenter(before.marginsAdded(frame).center());
    if (!available.isEmpty()) {
        outer.moveBottom(std::min(outer.bottom(), available.bottom()));
        outer.moveRight(std::min(outer.right(), available.right()));
        outer.moveTop(std::max(outer.top(), available.top()));
        outer.moveLeft(std::max(outer.left(), available.left()));
    }
    dialog->move(outer.topLeft());
}

QHBoxLayout* AnswerRow(QPushButton* no, QPushButton* yes, int gap) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, gap, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(no);
    row->addWidget(yes);
    return row;
}

}  // namespace hm
