#pragma once
// The program's one yes/no question. The caller gives the message, the title and the confirming
// button's text, opens it over the main window and acts only on yes (accepted); closing the window any
// other way is a no.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace hm {

class ConfirmDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 470;
    static constexpr int kMinHeight = 150;

    // The message is shown as plain text; `yes` names what the confirming button does.
    explicit ConfirmDialog(QWidget* owner, const QString& message,
                           const QString& title = QStringLiteral("Подтверждение"),
                           const QString& yes = QStringLiteral("Удалить"));

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* msg_ = nullptr;
    QPushButton* btnNo_ = nullptr;
    QPushButton* btnYes_ = nullptr;
};

}  // namespace hm
