#pragma once
// The question the row tick asks before a doubtful row goes into work: the row has several GTINs, or its
// GTIN sits on other barcodes too. The user confirms or chooses the GTIN; "Применить" hands the choice
// back in Picked, "Отмена" or closing the window hands back nothing. The row itself is never touched
// here: the caller applies the pick.
#include <QDialog>

#include <memory>
#include <vector>

#include "matching/GtinOption.h"
#include "matching/GtinRow.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace hm {

class GtinCheckDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 560;
    static constexpr int kMinHeight = 200;

    // row: the row to check, never null; it is only read.
    GtinCheckDialog(QWidget* owner, GtinRowPtr row);

    // One of the row's own option objects, set only when the dialog closes with yes (accepted).
    const GtinOptionPtr& Picked() const noexcept { return picked_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BtnApply_Click();

    GtinOptionPtr picked_;
    QLabel* info_ = nullptr;
    QComboBox* optBox_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QPushButton* btnApply_ = nullptr;
    std::shared_ptr<const GtinRow> row_;
    // The row's options in its rank order; item i of the choice box is options_[i].
    std::vector<GtinOptionPtr> options_;
};

}  // namespace hm
