#pragma once
// The program's one yes/no question. The caller sets the title, the message and the confirming
// button's text, opens it over the main window and acts only on yes (accepted); closing the window any
// other way is a no.
#include <QDialog>

class QLabel;
class QPushButton;

namespace hm {

class ConfirmDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 470;
    static constexpr int kMinHeight = 150;

    explicit ConfirmDialog(QWidget* owner);

    QLabel* Msg = nullptr;
    QPushButton* BtnNo = nullptr;
    QPushButton* BtnYes = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace hm
