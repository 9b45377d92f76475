#include "ui/ConfirmDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/DialogFit.h"

namespace hm {

ConfirmDialog::ConfirmDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Подтверждение"));
    setWindowModality(Qt::WindowModal);
    setStyleSheet(
        QStringLiteral("QPushButton { padding: 6px 16px; } QPushButton#BtnYes { font-weight: 600; }"));

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(4);
    Msg = new QLabel(this);
    Msg->setObjectName("Msg");
    Msg->setWordWrap(true);
    content->addWidget(Msg);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 16, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    BtnNo = new QPushButton(QStringLiteral("Отмена"), this);
    BtnNo->setObjectName("BtnNo");
    BtnYes = new QPushButton(QStringLiteral("Удалить"), this);
    BtnYes->setObjectName("BtnYes");
    buttons->addWidget(BtnNo);
    buttons->addWidget(BtnYes);
    content->addLayout(buttons);

    connect(BtnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnNo, &QPushButton::clicked, this, &QDialog::reject);
}

void ConfirmDialog::showEvent(QShowEvent* event) {
    // The caller sets the texts after construction; the height follows them.
    FitDialog(this, kWidth, kMinHeight);
    QDialog::showEvent(event);
}

}  // namespace hm
