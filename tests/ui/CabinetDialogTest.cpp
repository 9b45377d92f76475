// The cabinet dialog's and the confirmation's own looks and keys: fixed sizes over the main window, the
// masked token, the texts a user reads, and what Enter does.
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <optional>
#include <utility>

#include "WindowFixture.h"
#include "storage/HmStore.h"
#include "ui/dialogs/CabinetDialog.h"
#include "ui/dialogs/ConfirmDialog.h"

namespace hm::test {
namespace {

// Fixture for the cabinet and confirmation dialogs: it opens a dialog over the main window, waits
// for it to settle, then checks its size, its place over the window and whether its labels fit.
class CabinetDialogTest : public WindowTest {
protected:
    template <class D, class... Args>
    D* Show(Args&&... args) {
        // The main window goes first, then any extra arguments unchanged. With `std::nullopt` the
        // dialog is built for a new cabinet; with a `Cabinet` value it is built for editing.
        auto* dialog = new D(window.get(), std::forward<Args>(args)...);
        // `open()` shows the dialog without blocking, so the test keeps control and can click and
        // type while the dialog is up.
        dialog->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // Waiting for exposure and then settling lets layout and geometry finish, so the size and
        // position checks read final values.
        Settle();
        return dialog;
    }
    ConfirmDialog* ShowQuestion(const QString& message) {
        // Takes the same steps as `Show`, but builds a `ConfirmDialog` from a message only.
        auto* dialog = new ConfirmDialog(window.get(), message);
        dialog->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        Settle();
        return dialog;
    }

    // The minimum and maximum sizes both equal the current size, which is how the tests tell that
    // the user cannot resize the dialog.
    static void ExpectFixedSize(QWidget* dialog) {
        EXPECT_EQ(dialog->minimumSize(), dialog->size());
        EXPECT_EQ(dialog->maximumSize(), dialog->size());
    }
    void ExpectCentredOnTheWindow(QWidget* dialog) const {
        // Compares the centre of the dialog's outer frame with the centre of the window's frame.
        const QPoint offset = dialog->frameGeometry().center() - window->frameGeometry().center();
        // Allows a drift of up to 2 pixels, summed over both axes. For example, an offset of (1,1)
        // totals 2 and passes, while (2,1) totals 3 and fails.
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    }
    // The label shows all of its text at its width.
    static void ExpectWhole(QLabel* label) {
        // `heightForWidth` gives the height the wrapped text needs at the label's current width. A
        // shorter label would cut lines off.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
};

TEST_F(CabinetDialogTest, ANewCabinetsDialogIsFixedMaskedAndCentred) {
    OpenWindow();
    // `std::nullopt` means there is no cabinet to edit, so the dialog opens blank under the
    // new-cabinet title.
    auto* dialog = Show<CabinetDialog>(std::nullopt);

    EXPECT_EQ(dialog->windowTitle(), "Новый кабинет");
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->width(), 560);
    EXPECT_GE(dialog->height(), 240);
    ExpectFixedSize(dialog);
    ExpectCentredOnTheWindow(dialog);

    // Each named child must exist before the `ControlOf` lookups below use it.
    for (const char* name : {"NameBox", "TokenBox", "Hint", "BtnCancel", "BtnSave"})
        EXPECT_NE(dialog->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(ControlOf<QLineEdit>(dialog, "NameBox")->placeholderText(), "например, Рондиса");
    EXPECT_EQ(ControlOf<QLineEdit>(dialog, "TokenBox")->placeholderText(), "вставьте токен целиком");
    EXPECT_EQ(ControlOf<QLineEdit>(dialog, "NameBox")->text(), "");
    EXPECT_EQ(ControlOf<QLineEdit>(dialog, "TokenBox")->text(), "");
    EXPECT_EQ(ControlOf<QLabel>(dialog, "Hint")->text(), "");
    EXPECT_EQ(ControlOf<QPushButton>(dialog, "BtnCancel")->text(), "Отмена");
    EXPECT_EQ(ControlOf<QPushButton>(dialog, "BtnSave")->text(), "Сохранить");
    EXPECT_EQ(ControlOf<QPushButton>(dialog, "BtnSave")->property("class").toString(), "act");
    EXPECT_EQ(ControlOf<QPushButton>(dialog, "BtnSave")->cursor().shape(), Qt::PointingHandCursor);

    // Every label's text is gathered so each expected text can be found whatever its order in the
    // dialog.
    QStringList labels;
    for (const QLabel* l : dialog->findChildren<QLabel*>())
        labels << l->text();
    for (const char* text :
         {"Название кабинета", "Токен WB", "Откуда взять токен",
          "Токен сохраняется только на этом компьютере в файле кабинета. Нужна категория «Контент» — она "
          "даёт "
          "доступ к карточкам товаров.",
          "В кабинете WB Партнёров: «Создайте токен» → «Для интеграции вручную» → категории «Контент» и "
          "«Маркетплейс» → уровень «Чтение и запись»."})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    // The picture of where to get the token must load from the resources. A null pixmap means it
    // is not there.
    EXPECT_FALSE(QPixmap(":/Assets/wb-token.jpg").isNull());

    // The token never shows on the screen, not even a part of it.
    TypeText(ControlOf<QLineEdit>(dialog, "TokenBox"), "secret-token-42");
    EXPECT_EQ(ControlOf<QLineEdit>(dialog, "TokenBox")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ControlOf<QLineEdit>(dialog, "TokenBox")->text(), "secret-token-42");
    // In password mode, `text()` keeps the whole token while `displayText()` shows only mask
    // characters.
    EXPECT_FALSE(ControlOf<QLineEdit>(dialog, "TokenBox")->displayText().contains("secret"));
    EXPECT_FALSE(ControlOf<QLineEdit>(dialog, "TokenBox")->displayText().contains("42"));

    // A reason longer than one line: the dialog keeps its width and fixed size and grows to show it.
    const int height = dialog->height();
    // Four copies of the reason are enough to wrap onto several lines at the fixed width of 560.
    dialog->Fail(
        QString("WB не подтвердил токен. Проверьте, что он скопирован целиком и не истёк. ").repeated(4));
    Settle();
    EXPECT_EQ(TextColorOf(ControlOf<QLabel>(dialog, "Hint")), kHintError);
    EXPECT_EQ(dialog->width(), 560);
    // The hint wraps, so the dialog grows only in height, and its fixed size is set again at the
    // new height.
    EXPECT_GT(dialog->height(), height);
    ExpectFixedSize(dialog);
    ExpectWhole(ControlOf<QLabel>(dialog, "Hint"));
}

TEST_F(CabinetDialogTest, EditingFillsTheBoxesAndAdvisesInBlue) {
    OpenWindow();
    // Opening with an existing cabinet switches the title, fills both boxes and shows the advice
    // text in place of an empty hint.
    auto* dialog = Show<CabinetDialog>(Cabinet("Рондиса", "tok-a", "7700000000"));

    EXPECT_EQ(dialog->windowTitle(), "Правка кабинета");
    EXPECT_EQ(ControlOf<QLineEdit>(dialog, "NameBox")->text(), "Рондиса");
    EXPECT_EQ(ControlOf<QLineEdit>(dialog, "TokenBox")->text(), "tok-a");
    EXPECT_EQ(ControlOf<QLineEdit>(dialog, "TokenBox")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(
        ControlOf<QLabel>(dialog, "Hint")->text(),
        "Можно изменить название или заменить токен. Если токен не менять, проверка в WB не выполняется.");
    EXPECT_EQ(TextColorOf(ControlOf<QLabel>(dialog, "Hint")), kHintAdvice);
    EXPECT_EQ(dialog->width(), 560);
    ExpectFixedSize(dialog);
    ExpectWhole(ControlOf<QLabel>(dialog, "Hint"));
}

// Enter after pasting the token is the user's way of saying "save"; it must never throw the input away
// as if "Отмена" had been pressed.
TEST_F(CabinetDialogTest, EnterInABoxSavesAndNeverCancels) {
    OpenWindow();
    auto* dialog = Show<CabinetDialog>(std::nullopt);
    // The `QPointer` becomes null if the dialog is deleted, so `alive` catches Enter closing and
    // destroying it.
    const QPointer<CabinetDialog> alive(dialog);

    // Enter with both boxes empty keeps the dialog open. The hint asks for the token instead of
    // cancelling.
    QTest::keyClick(ControlOf<QLineEdit>(dialog, "NameBox"), Qt::Key_Return);
    Settle();
    ASSERT_TRUE(alive && dialog->isVisible());
    EXPECT_EQ(ControlOf<QLabel>(dialog, "Hint")->text(), "Вставьте токен WB.");

    // A held answer keeps the check running until `ReleaseHeld`, which leaves room to press Enter
    // again mid-check.
    standIn.Enqueue("GET", "/api/v1/seller-info",
                    StandInAnswer::Held(200, R"({"name":"ИП Иванов","tin":"772800000000"})"));
    TypeText(ControlOf<QLineEdit>(dialog, "TokenBox"), "tok-enter");
    QTest::keyClick(ControlOf<QLineEdit>(dialog, "TokenBox"), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return standIn.Requests("GET", "/api/v1/seller-info").size() == 1; }));
    // While the token is checked, Enter does nothing at all.
    QTest::keyClick(ControlOf<QLineEdit>(dialog, "TokenBox"), Qt::Key_Return);
    Settle();
    EXPECT_TRUE(dialog->isVisible());
    // The count is still 1, so the second Enter started no second check.
    EXPECT_EQ(standIn.Requests("GET", "/api/v1/seller-info").size(), 1u);

    // Releasing the answer lets the check finish, and the dialog closes as accepted.
    standIn.ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_TRUE(dialog->Result());
    // The id comes from the token through `HmStore::IdFor`. The name comes from the `name` field
    // of `seller-info`, because the name box was left empty.
    EXPECT_EQ(dialog->Result()->Id, HmStore::IdFor("tok-enter"));
    EXPECT_EQ(dialog->Result()->Name, "ИП Иванов");
}

TEST_F(CabinetDialogTest, TheQuestionIsFixedWideAndGrowsWithItsMessage) {
    OpenWindow();
    ConfirmDialog* brief = ShowQuestion("Удалить?");
    EXPECT_EQ(brief->windowTitle(), "Подтверждение");
    EXPECT_EQ(brief->windowModality(), Qt::WindowModal);
    EXPECT_EQ(ControlOf<QPushButton>(brief, "BtnNo")->text(), "Отмена");
    EXPECT_EQ(ControlOf<QPushButton>(brief, "BtnYes")->text(), "Удалить");
    // A one-word question gets the base size, 470 by 150.
    EXPECT_EQ(brief->size(), QSize(470, 150));
    ExpectFixedSize(brief);
    ExpectCentredOnTheWindow(brief);
    // The short question is closed before the long one opens, so two dialogs never stand over the
    // window together.
    brief->reject();

    ConfirmDialog* lengthy =
        ShowQuestion(QString("Вместе с ним удалится собранная лента и архив этого кабинета. ").repeated(12));
    EXPECT_EQ(lengthy->width(), 470);
    EXPECT_GT(lengthy->height(), 150);
    ExpectFixedSize(lengthy);
    ExpectWhole(ControlOf<QLabel>(lengthy, "Msg"));
    // The message's bottom edge lies above the top of the Yes button, so growing the dialog keeps
    // the text clear of the buttons.
    EXPECT_LT(ControlOf<QLabel>(lengthy, "Msg")->geometry().bottom(),
              ControlOf<QPushButton>(lengthy, "BtnYes")->geometry().top());
}

// The message is the caller's text as it stands: its line feeds break lines, and a cabinet name that
// looks like markup is not taken for markup (which would also swallow the empty line).
TEST_F(CabinetDialogTest, TheQuestionShowsLineFeedsAsLineBreaks) {
    OpenWindow();
    // The second and third messages hold a tag and entities. If they were read as rich text, the
    // layout would collapse the blank line and the three-line height check would fail.
    for (const char* message : {"Удалить кабинет «Опт»?\n\nВторое предложение.",
                                "Удалить кабинет «<b>Опт</b>»?\n\nВторое предложение.",
                                "Удалить кабинет «Опт &lt;1&gt;»?\n\nВторое предложение."}) {
        SCOPED_TRACE(message);
        ConfirmDialog* question = ShowQuestion(QString::fromUtf8(message));
        const QFontMetrics metrics(ControlOf<QLabel>(question, "Msg")->font());
        // Three lines: the question, the empty one and the second sentence.
        EXPECT_GE(
            ControlOf<QLabel>(question, "Msg")->heightForWidth(ControlOf<QLabel>(question, "Msg")->width()),
            2 * metrics.lineSpacing() + metrics.height());
        ExpectWhole(ControlOf<QLabel>(question, "Msg"));
        // Each question is rejected before the next loop pass opens another.
        question->reject();
    }
}

}  // namespace
}  // namespace hm::test
