#include "ui/dialogs/CabinetDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "common/SecretMask.h"
#include "common/Text.h"
#include "marketplace/WbApi.h"
#include "storage/HmStore.h"
#include "ui/accessibility/Accessibility.h"
#include "ui/commands/Async.h"
#include "ui/dialogs/DialogFit.h"
#include "ui/dialogs/ScrollPicture.h"
#include "ui/window/App.h"
#include "ui/window/ShownText.h"

namespace hm {

namespace {

constexpr const char* kDialogStyle = R"(
QLabel[class="lbl"] { font-weight: 600; margin: 8px 0px 3px 0px; }
QLabel[class="note"] { color: #666666; font-size: 11px; }
QPushButton#BtnCancel { padding: 6px 16px; }
QPushButton[class="act"] { padding: 6px 16px; font-weight: 600; }
QFrame#TokenPictureFrame { border: 1px solid #BFBFBF; border-radius: 4px; background-color: #FAFAFA; }
QScrollArea#TokenPicture { border: 2px solid transparent; border-radius: 3px; }
QScrollArea#TokenPicture:focus { border-color: #0067C0; }
QLabel#Hint { font-weight: 600; margin-top: 10px; }
)";

QLabel* Label(QWidget* parent, const char* text, const char* cls) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setProperty("class", QString::fromLatin1(cls));
    l->setWordWrap(true);
    return l;
}

QString EditAdvice() {
    return QStringLiteral(
        "Можно изменить название или заменить токен. Если токен не менять, проверка в WB не выполняется.");
}

std::string Trimmed(const QLineEdit* box) {
    return Trim(box->text().toStdString());
}

// A name is stored in the clear and shown everywhere the cabinet is named; a token pasted into it (or a
// part of one long enough to count as a secret, or anything shaped like one) would go there with it.
bool HoldsSecret(const std::string& name, const std::string& token) {
    const QString text = QString::fromStdString(name);
    const QString secret = QString::fromStdString(token);
    const auto run = static_cast<qsizetype>(SecretMask::kMinRun);
    for (qsizetype i = 0; i + run <= secret.size(); ++i)
        if (text.contains(QStringView(secret).mid(i, run))) return true;
    return SecretMask::Mask(name) != name;
}

QString Cut(const QString& text, qsizetype most) {
    if (text.size() <= most) return text;
    QString head = text.left(most - 1);
    if (head.back().isHighSurrogate()) head.chop(1);
    return head + QStringLiteral("…");
}

// The seller's name as the marketplace sends it may hold anything, the token included, and be of any
// length: it is masked, and cut to what the name box takes. A first cut leaves room for a whole token
// beyond the name's length, so that the masking has little to read and still sees a token as a whole.
std::string SellerName(const std::string& name, const std::string& token) {
    constexpr qsizetype kRoom = 4096;
    const QString start = Cut(QString::fromStdString(name), CabinetDialog::kNameMax + kRoom);
    SecretMask::Remember(token);
    return Cut(QString::fromStdString(SecretMask::Mask(start.toStdString())), CabinetDialog::kNameMax)
        .toStdString();
}

}  // namespace

CabinetDialog::CabinetDialog(QWidget* owner, std::optional<HmCabinet> edited)
    : QDialog(owner), edited_(std::move(edited)) {
    // The token box must never be heard typing: the guard is in place before the box gets any text.
    ui::InstallAccessibility();
    setWindowTitle(QStringLiteral("Новый кабинет"));
    setWindowModality(Qt::WindowModal);
    setStyleSheet(QString::fromUtf8(kDialogStyle));

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(2);

    QLabel* nameLabel = Label(this, "Название кабинета", "lbl");
    content->addWidget(nameLabel);
    nameBox_ = new QLineEdit(this);
    nameBox_->setObjectName("NameBox");
    nameBox_->setPlaceholderText(QStringLiteral("например, Рондиса"));
    nameBox_->setAccessibleName(QStringLiteral("Название кабинета"));
    nameLabel->setBuddy(nameBox_);
    nameBox_->setMaxLength(kNameMax);
    content->addWidget(nameBox_);

    QLabel* tokenLabel = Label(this, "Токен WB", "lbl");
    content->addWidget(tokenLabel);
    // Every character is masked, so the token never shows on the screen. A single-line box cannot wrap
    // a long token; it scrolls instead.
    tokenBox_ = new QLineEdit(this);
    tokenBox_->setObjectName("TokenBox");
    tokenBox_->setEchoMode(QLineEdit::Password);
    tokenBox_->setPlaceholderText(QStringLiteral("вставьте токен целиком"));
    tokenBox_->setAccessibleName(QStringLiteral("Токен WB"));
    tokenLabel->setBuddy(tokenBox_);
    content->addWidget(tokenBox_);

    QLabel* stored = Label(this,
                           "Токен сохраняется только на этом компьютере в файле кабинета. Нужна категория "
                           "«Контент» — она даёт доступ к карточкам товаров.",
                           "note");
    stored->setContentsMargins(0, 4, 0, 0);
    content->addWidget(stored);
    content->addWidget(Label(this, "Откуда взять токен", "lbl"));
    QLabel* where = Label(this,
                          "В кабинете WB Партнёров: «Создайте токен» → «Для интеграции вручную» → категории "
                          "«Контент» и «Маркетплейс» → уровень «Чтение и запись».",
                          "note");
    where->setContentsMargins(0, 0, 0, 4);
    content->addWidget(where);

    auto* frame = new QFrame(this);
    frame->setObjectName("TokenPictureFrame");
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(4, 4, 4, 4);
    auto* scroll = new ui::ScrollPicture(QStringLiteral(":/Assets/wb-token.jpg"),
                                         QStringLiteral("Как создать токен WB"), frame);
    scroll->setObjectName("TokenPicture");
    scroll->setFrameShape(QFrame::NoFrame);
    // 360 high where the screen has room; on a small screen the picture is what gives way (it scrolls),
    // never the answer buttons.
    scroll->setMaximumHeight(360);
    scroll->setMinimumHeight(kPictureMinHeight);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    frameLayout->addWidget(scroll);
    content->addWidget(frame);

    hint_ = new QLabel(this);
    hint_->setObjectName("Hint");
    hint_->setTextFormat(Qt::PlainText);
    hint_->setWordWrap(true);
    content->addWidget(hint_);
    announcement_ = new ui::Announcement(this);

    btnCancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel_->setObjectName("BtnCancel");
    btnSave_ = new QPushButton(QStringLiteral("Сохранить"), this);
    btnSave_->setObjectName("BtnSave");
    App::MarkAct(btnSave_);
    // Enter in a box means "save". Without a default of its own the dialog would pick the first button,
    // "Отмена", and Enter after pasting a token would throw the input away.
    btnSave_->setDefault(true);
    content->addLayout(AnswerRow(btnCancel_, btnSave_));

    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSave_, &QPushButton::clicked, this, [this] { BtnSave_Click(); });
    // What the user types next answers the error; the error goes, for the eye and the ear alike.
    for (QLineEdit* box : {nameBox_, tokenBox_})
        connect(box, &QLineEdit::textEdited, this, [this] {
            if (failed_) SetHint(edited_ ? EditAdvice() : QString(), kAdviceColor);
        });

    SetHint({}, kAdviceColor);
    if (edited_) {
        setWindowTitle(QStringLiteral("Правка кабинета"));
        nameBox_->setText(QString::fromStdString(edited_->Name));
        tokenBox_->setText(QString::fromStdString(edited_->Token));
        SetHint(EditAdvice(), kAdviceColor);
    }
}

void CabinetDialog::showEvent(QShowEvent* event) {
    FitDialog(this, kWidth, kMinHeight);
    QDialog::showEvent(event);
}

void CabinetDialog::done(int answer) {
    closed_ = true;
    QDialog::done(answer);
}

void CabinetDialog::SetHint(const QString& text, const char* color) {
    hint_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(color)));
    hint_->setText(text);
    failed_ = false;
    announcement_->Clear();
    // A longer text may need another line; the dialog grows with it.
    if (isVisible()) RefitDialog(this, kWidth, kMinHeight);
}

void CabinetDialog::Fail(const QString& text) {
    const QString shown = ui::ShownText(text);
    SetHint(shown, kErrorColor);
    failed_ = true;
    // The focus stays in the box the user is correcting; the reason is said all the same.
    announcement_->Say(shown);
}

void CabinetDialog::SetButtonsEnabled(bool enabled) {
    btnCancel_->setEnabled(enabled);
    btnSave_->setEnabled(enabled);
}

void CabinetDialog::BtnSave_Click() {
    std::string name = Trimmed(nameBox_);
    std::string token = Trimmed(tokenBox_);
    if (token.empty()) {
        Fail(QStringLiteral("Вставьте токен WB."));
        return;
    }
    if (HoldsSecret(name, token)) {
        Fail(QString::fromUtf8(kNameHoldsToken));
        return;
    }
    std::string id = HmStore::IdFor(token);
    const bool unchanged = edited_ && Trim(edited_->Token) == token;

    const std::string ownId = edited_ ? edited_->Id : std::string();
    for (const HmCabinet& c : HmStore::Load())
        if (c.Id == id && c.Id != ownId) {
            Fail(QStringLiteral("Такой кабинет уже есть в базе."));
            return;
        }

    std::string inn = edited_ ? edited_->Inn : std::string();
    if (unchanged) {
        Finish(std::move(name), std::move(token), std::move(inn), std::move(id));
        return;
    }

    SetButtonsEnabled(false);
    SetHint(QStringLiteral("Проверяю токен в WB…"), kBusyColor);
    ui::RunThen(
        this, [token] { return WbApi::FetchSellerInfo(token); },
        [this, name, token, id](ui::Outcome<WbApi::SellerInfo> outcome) mutable {
            if (closed_) return;
            SetButtonsEnabled(true);
            if (outcome.Failed()) {
                Fail(QString::fromStdString("Ошибка проверки: " + ui::MessageOf(outcome.error)));
                return;
            }
            const WbApi::SellerInfo& seller = *outcome.value;
            if (seller.Name.empty() && seller.Tin.empty()) {
                Fail(QStringLiteral(
                    "WB не подтвердил токен. Проверьте, что он скопирован целиком и не истёк."));
                return;
            }
            // Without a typed name the seller's name, and without that the id (Finish).
            if (name.empty()) name = SellerName(seller.Name, token);
            Finish(std::move(name), std::move(token), seller.Tin, std::move(id));
        });
}

void CabinetDialog::Finish(std::string name, std::string token, std::string inn, std::string id) {
    if (name.empty()) name = id;
    HmCabinet result;
    result.Name = std::move(name);
    result.Token = std::move(token);
    result.Inn = std::move(inn);
    result.Id = std::move(id);
    result_ = std::move(result);
    accept();
}

}  // namespace hm
