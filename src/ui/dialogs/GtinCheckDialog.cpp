#include "ui/dialogs/GtinCheckDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>

#include "ui/dialogs/DialogFit.h"
#include "ui/window/ShownText.h"

namespace hm {

namespace {

constexpr const char* kTitle = "Проверьте правильность найденного GTIN";

constexpr const char* kDialogStyle = R"(
QLabel#Heading { font-size: 15px; font-weight: 600; }
QLabel#Info { color: #444444; }
QLabel#PickCaption { font-weight: 600; }
QPushButton { padding: 6px 16px; }
QPushButton#BtnApply { font-weight: 600; }
)";

QString Joined(const std::vector<std::string>& items) {
    QStringList parts;
    for (const std::string& item : items)
        parts << QString::fromStdString(item);
    return parts.join(QStringLiteral(", "));
}

// The explanation: how many GTINs the barcode has, the warning when other barcodes carry the GTIN too,
// and which barcode and card the user is looking at.
QString InfoText(const GtinRow& row) {
    QStringList lines;
    if (row.Options.size() > 1)
        lines << QStringLiteral("На этот баркод найдено несколько GTIN: %1.").arg(row.Options.size());
    else
        lines << QStringLiteral("На этот баркод найден GTIN.");

    if (!row.SharedGtins().empty()) {
        // The count is of barcodes in both wordings; only the other-cards one names the cards instead.
        const qsizetype others = static_cast<qsizetype>(row.SharedWith().size());
        if (!row.SharedWithCards().empty())
            lines << QStringLiteral(
                         "⚠ Этот же GTIN найден ещё на %1 ШК, в том числе на других карточках (nmID: %2). "
                         "Код принадлежит только одному размеру — проверьте, какому именно.")
                         .arg(others)
                         .arg(Joined(row.SharedWithCards()));
        else
            lines << QStringLiteral(
                         "⚠ Этот же GTIN найден ещё на %1 ШК этой карточки (%2). У каждого размера должен "
                         "быть свой код — проверьте, какому размеру он принадлежит.")
                         .arg(others)
                         .arg(Joined(row.SharedWith()));
    }

    QString last =
        QStringLiteral("Выберите верный. В размере баркод WB: ") + QString::fromStdString(row.Barcode);
    if (!row.Name.empty()) last += QStringLiteral("  ·  ") + QString::fromStdString(row.Name);
    lines << last;
    return lines.join(QStringLiteral("\r\n"));
}

QLabel* WrappedLabel(QWidget* parent, const QString& text, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Barcodes and card names come from the marketplace as they are; a name that looks like markup must
    // stay text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

}  // namespace

GtinCheckDialog::GtinCheckDialog(QWidget* owner, GtinRowPtr row) : QDialog(owner) {
    setWindowTitle(QString::fromUtf8(kTitle));
    setWindowModality(Qt::WindowModal);
    setStyleSheet(QString::fromUtf8(kDialogStyle));

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(10);
    content->addWidget(WrappedLabel(this, QString::fromUtf8(kTitle), "Heading"));
    info_ = WrappedLabel(this, {}, "Info");
    content->addWidget(info_);
    QLabel* caption = WrappedLabel(this, QStringLiteral("GTIN для простановки:"), "PickCaption");
    content->addWidget(caption);

    optBox_ = new QComboBox(this);
    optBox_->setObjectName("OptBox");
    optBox_->setAccessibleName(QStringLiteral("GTIN для простановки"));
    optBox_->setMinimumHeight(28);
    optBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Read with its caption, not only by the GTIN it shows.
    caption->setBuddy(optBox_);
    content->addWidget(optBox_);

    btnCancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel_->setObjectName("BtnCancel");
    btnApply_ = new QPushButton(QStringLiteral("Применить"), this);
    btnApply_->setObjectName("BtnApply");
    // Enter means "yes, this GTIN". Without a default of its own the dialog would take the first
    // button, "Отмена", and Enter would throw the check away.
    btnApply_->setDefault(true);
    // This dialog keeps its buttons closer to the choice box than the other dialogs do.
    content->addLayout(AnswerRow(btnCancel_, btnApply_, 8));

    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply_, &QPushButton::clicked, this, [this] { BtnApply_Click(); });

    row_ = std::move(row);
    // The very option objects of the row, so that the pick is recognised by identity.
    options_ = row_->Options;
    for (const GtinOptionPtr& option : options_)
        optBox_->addItem(QString::fromStdString(option->DisplayText()));
    // The row's chosen option when it is one of its own; else the first, as the grid shows the row.
    const auto chosen = std::find(options_.begin(), options_.end(), row_->SelectedOption());
    if (!options_.empty())
        optBox_->setCurrentIndex(
            chosen != options_.end() && *chosen ? static_cast<int>(chosen - options_.begin()) : 0);

    info_->setText(ui::ShownText(InfoText(*row_)));
}

void GtinCheckDialog::showEvent(QShowEvent* event) {
    // The heading's font comes with the style sheet, which applies only once the dialog is polished.
    FitDialog(this, kWidth, kMinHeight);
    QDialog::showEvent(event);
}

void GtinCheckDialog::BtnApply_Click() {
    const int index = optBox_->currentIndex();
    if (index >= 0 && static_cast<std::size_t>(index) < options_.size())
        picked_ = options_[static_cast<std::size_t>(index)];
    else if (!options_.empty())
        picked_ = options_.front();
    done(picked_ ? QDialog::Accepted : QDialog::Rejected);
}

}  // namespace hm
