#include "ui/DialogFit.h"

#include <QDialog>
#include <QLayout>

#include <algorithm>

namespace hm {

void FitDialog(QDialog* dialog, int width, int minHeight) {
    QLayout* layout = dialog->layout();
    layout->activate();
    const int height =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    dialog->setFixedSize(width, std::max(minHeight, height));
}

}  // namespace hm
