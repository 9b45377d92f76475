#include "ui/dialogs/ConfirmDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/DialogFit.h"

namespace hm {

ConfirmDialog::ConfirmDialog(QWidget* owner, const QString& message, const QString& title, const QString& yes)
    : QDialog(owner) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setStyleSheet(
        QStringLiteral("QPushButton { padding: 6px 16px; } QPushButton#BtnYes { font-weight: 600; }"));

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(4);
    msg_ = new QLabel(this);
    msg_->setObjectName("Msg");
    // The message carries a cabinet name as the user typed it: a name that looks like markup must not
    // turn the whole message into markup, which would also swallow its line feeds.
    msg_->setTextFormat(Qt::PlainText);
    msg_->setWordWrap(true);
    msg_->setText(message);
    content->addWidget(msg_);

    btnNo_ = new QPushButton(QStringLiteral("Отмена"), this);
    btnNo_->setObjectName("BtnNo");
    btnYes_ = new QPushButton(yes, this);
    btnYes_->setObjectName("BtnYes");
    content->addLayout(AnswerRow(btnNo_, btnYes_));

    connect(btnYes_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNo_, &QPushButton::clicked, this, &QDialog::reject);
}

void ConfirmDialog::showEvent(QShowEvent* event) {
    // The height follows the message, measured at the width the dialog has once it shows.
    FitDialog(this, kWidth, kMinHeight);
    QDialog::showEvent(event);
}

}  // namespace hm
