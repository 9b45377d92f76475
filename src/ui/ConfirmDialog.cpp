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
    // The message carries a cabinet name as the user typed it: a name that looks like markup must not
    // turn the whole message into markup, which would also swallow its line feeds.
    Msg->setTextFormat(Qt::PlainText);
    Msg->setWordWrap(true);
    content->addWidget(Msg);

    BtnNo = new QPushButton(QStringLiteral("Отмена"), this);
    BtnNo->setObjectName("BtnNo");
    BtnYes = new QPushButton(QStringLiteral("Удалить"), this);
    BtnYes->setObjectName("BtnYes");
    content->addLayout(AnswerRow(BtnNo, BtnYes));

    connect(BtnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnNo, &QPushButton::clicked, this, &QDialog::reject);
}

void ConfirmDialog::showEvent(QShowEvent* event) {
    // The caller sets the texts after construction; the height follows them.
    FitDialog(this, kWidth, kMinHeight);
    QDialog::showEvent(event);
}

}  // namespace hm
