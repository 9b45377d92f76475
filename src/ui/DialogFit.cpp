/*
 * Gives a dialog a fixed width and a height that fits its content, never below its minimum, and
 * builds a row that puts the no and yes buttons together at the right edge.
 */
#include "ui/DialogFit.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>

#include <algorithm>

namespace hm {

void FitDialog(QDialog* dialog, int width, int minHeight) {
    QLayout* layout = dialog->layout();
    layout->activate();
    // A layout holding word-wrapped text reports height-for-width, so the height it needs at the
    // fixed width is used; any other layout gives its plain size hint.
    const int height =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    dialog->setFixedSize(width, std::max(minHeight, height));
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
