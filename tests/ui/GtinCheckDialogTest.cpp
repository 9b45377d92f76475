// The GTIN check dialog: its fixed shape over the main window, the explanation it builds from the row,
// the choice box holding the row's own options, and the answers it hands back without touching the row.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "matching/Codeweave.h"
#include "ui/dialogs/GtinCheckDialog.h"

namespace hm::test {
namespace {

// Serves twice: as the expected window title and as the text that picks the heading label out of
// the dialog's labels, so the heading has to repeat the title word for word.
const QString kTitle = "Проверьте правильность найденного GTIN";

// Every test here runs against an opened main window, which is the dialog's parent and the frame
// its centring is measured against.
class GtinCheckDialogTest : public WindowTest {
protected:
    // The base set-up runs before OpenWindow, because the window belongs to the base fixture's
    // state.
    void SetUp() override {
        WindowTest::SetUp();
        OpenWindow();
    }

    // Uses open() rather than exec(), so the call returns while the dialog is up and the test can
    // drive it. The window parents the dialog, so the test never deletes it.
    GtinCheckDialog* Show(const GtinRowPtr& row) {
        auto* dialog = new GtinCheckDialog(window.get(), row);
        dialog->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // Settling before returning means sizes and positions read by the caller are the laid-out
        // ones.
        Settle();
        return dialog;
    }

    // A row of three GTINs whose second one is chosen.
    static GtinRowPtr ThreeWithSecondChosen() {
        // No name is given here, yet the expected explanations end in "Платье", so they rely on
        // the name MakeRow fills in by default.
        GtinRowPtr row = MakeRow({"2000000000028", {"04600000000028", "04600000000035", "04600000000042"}});
        // The second option is chosen so that a preselected index of 1 can be told apart from the
        // box's default of 0.
        row->SetSelectedOption(row->Options[1]);
        return row;
    }

    // Opens the box's list with the mouse, walks to the item with the arrow keys and takes it with Enter,
    // as the user chooses. (A click into the list right after it opened is taken by the toolkit for the
    // end of the opening click and ignored, so the test does not click there.)
    static void Choose(QComboBox* box, int index) {
        // An ASSERT failing in this helper returns from the helper only; the calling test goes on.
        Click(box);
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(WaitUntil([&] { return list->isVisible(); }));
        // For example, a list opened on item 1 with index 2 wanted gives steps = 1, one Down
        // press; with index 0 wanted it gives steps = -1, one Up press.
        const int steps = index - list->currentIndex().row();
        for (int i = 0; i < std::abs(steps); ++i)
            QTest::keyClick(list, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        // Waiting for the list to hide confirms that Return both took the item and closed the
        // popup.
        ASSERT_TRUE(WaitUntil([&] { return !list->isVisible(); }));
        Settle();
    }

    // Minimum, maximum and current size all equal means the user cannot resize the dialog.
    static void ExpectFixedSize(QWidget* dialog) {
        EXPECT_EQ(dialog->minimumSize(), dialog->size());
        EXPECT_EQ(dialog->maximumSize(), dialog->size());
    }
    // The label shows all of its text at its width, inside the dialog.
    static void ExpectWhole(QLabel* label) {
        // heightForWidth gives the height the wrapped text needs at the label's current width. The
        // label's text goes into the failure message.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        // geometry().right() is the last pixel column, so the label must stop at the dialog's
        // width minus 16.
        EXPECT_LE(label->geometry().right(), label->window()->width() - 16);
    }
};

TEST_F(GtinCheckDialogTest, OpensFixedOverTheWindowWithTheRowsChoicePreselected) {
    GtinRowPtr row = ThreeWithSecondChosen();
    GtinCheckDialog* dialog = Show(row);

    EXPECT_EQ(dialog->windowTitle(), kTitle);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // The width is fixed. The height only has a floor, because it grows with the explanation.
    EXPECT_EQ(dialog->width(), 560);
    EXPECT_GE(dialog->height(), 200);
    ExpectFixedSize(dialog);
    const QPoint offset = dialog->frameGeometry().center() - window->frameGeometry().center();
    // manhattanLength is |dx| + |dy|, so the dialog's centre may sit up to 2 pixels off the
    // window's centre in total, which allows for rounding.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    for (const char* name : {"Info", "OptBox", "BtnCancel", "BtnApply"})
        EXPECT_NE(dialog->findChild<QWidget*>(name), nullptr) << name;

    // The count, 3, is the number of the row's options. The barcode and the name are joined by two
    // spaces, a middle dot and two spaces.
    EXPECT_EQ(ControlOf<QLabel>(dialog, "Info")->text(),
              "На этот баркод найдено несколько GTIN: 3.\r\n"
              "Выберите верный. В размере баркод WB: 2000000000028  ·  Платье");
    // Plain text keeps a product name that looks like markup literal; the markup case below
    // depends on this.
    EXPECT_EQ(ControlOf<QLabel>(dialog, "Info")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(ControlOf<QLabel>(dialog, "Info")->wordWrap());
    EXPECT_EQ(TextColorOf(ControlOf<QLabel>(dialog, "Info")), QColor(0x44, 0x44, 0x44));
    ExpectWhole(ControlOf<QLabel>(dialog, "Info"));

    // The heading and the caption are found by their text, not by object name.
    QLabel* heading = nullptr;
    QLabel* caption = nullptr;
    for (QLabel* l : dialog->findChildren<QLabel*>()) {
        if (l->text() == kTitle) heading = l;
        if (l->text() == "GTIN для простановки:") caption = l;
    }
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(heading->font().pixelSize(), 15);
    EXPECT_EQ(heading->font().weight(), QFont::DemiBold);
    EXPECT_TRUE(heading->wordWrap());
    EXPECT_EQ(caption->font().weight(), QFont::DemiBold);

    // The box holds the row's own options, in order, each shown by its GTIN.
    ASSERT_EQ(ControlOf<QComboBox>(dialog, "OptBox")->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ControlOf<QComboBox>(dialog, "OptBox")->itemText(i),
                  QString::fromStdString(row->Options[static_cast<std::size_t>(i)]->Gtin));
    // Index 1 comes from the option chosen on the row.
    EXPECT_EQ(ControlOf<QComboBox>(dialog, "OptBox")->currentIndex(), 1);
    EXPECT_GE(ControlOf<QComboBox>(dialog, "OptBox")->height(), 28);
    // 560 − 32 is the dialog width less a 16-pixel margin on each side.
    EXPECT_EQ(ControlOf<QComboBox>(dialog, "OptBox")->width(), 560 - 32);
    // No pick exists until the dialog is answered.
    EXPECT_EQ(dialog->Picked(), nullptr);

    // The answers: right-aligned, the declining one first, "Применить" semi-bold and the default.
    EXPECT_EQ(ControlOf<QPushButton>(dialog, "BtnCancel")->text(), "Отмена");
    EXPECT_EQ(ControlOf<QPushButton>(dialog, "BtnApply")->text(), "Применить");
    EXPECT_EQ(ControlOf<QPushButton>(dialog, "BtnApply")->font().weight(), QFont::DemiBold);
    EXPECT_NE(ControlOf<QPushButton>(dialog, "BtnCancel")->font().weight(), QFont::DemiBold);
    EXPECT_TRUE(ControlOf<QPushButton>(dialog, "BtnApply")->isDefault());
    // 560 − 16 − 1 = 543 is the last pixel column before the right margin, so Apply ends flush
    // with it.
    EXPECT_EQ(ControlOf<QPushButton>(dialog, "BtnApply")->geometry().right(), 560 - 16 - 1);
    // left − (right + 1) is the number of empty pixels between the two buttons.
    EXPECT_EQ(ControlOf<QPushButton>(dialog, "BtnApply")->geometry().left() -
                  ControlOf<QPushButton>(dialog, "BtnCancel")->geometry().right() - 1,
              8);
    // 10 between the parts of the stack, and 8 more above the buttons.
    EXPECT_EQ(ControlOf<QPushButton>(dialog, "BtnApply")->geometry().top() -
                  ControlOf<QComboBox>(dialog, "OptBox")->geometry().bottom() - 1,
              18);
    // Measured the same way: empty pixels between the caption's last row and the box's first.
    EXPECT_EQ(ControlOf<QComboBox>(dialog, "OptBox")->geometry().top() - caption->geometry().bottom() - 1,
              10);
    // Padding 16 on either side of the text, wider than the theme's own button padding.
    for (QPushButton* b :
         {ControlOf<QPushButton>(dialog, "BtnCancel"), ControlOf<QPushButton>(dialog, "BtnApply")})
        EXPECT_GE(b->sizeHint().width(), QFontMetrics(b->font()).horizontalAdvance(b->text()) + 32)
            << b->text().toStdString();
}

// The explanation as the shared-GTIN marks leave the rows: the first row's lines.
TEST_F(GtinCheckDialogTest, TheExplanationFollowsTheRowsOptionsMarksAndName) {
    struct Case {
        const char* label;
        // Each case's rows are run through the shared-GTIN marking together, so the first row's
        // warning depends on all of them.
        std::vector<RowSpec> rows;  // marked together; the dialog is for the first
        const char* info;
    };
    // An empty name drops the separator as well, so the line ends with the barcode.
    RowSpec nameless{"2000000000011", {"04600000000011"}};
    nameless.name = "";
    // Shares the first row's GTIN but carries another nmId, which switches the warning to the
    // other-cards wording and names 2002.
    RowSpec otherCard{"2000000000035", {"04600000000011"}};
    otherCard.nmId = "2002";
    RowSpec markup{"2000000000011", {"04600000000011"}};
    markup.name = "<b>Платье</b> & Co";
    // In the second case the third row counts as a sharer although its own first GTIN differs: the
    // shared code only has to be among its options. With no options the text still uses the
    // singular wording.
    const Case cases[] = {
        {"one GTIN, shared with nobody",
         {{"2000000000011", {"04600000000011"}}, {"2000000000028", {"04600000000028"}}},
         "На этот баркод найден GTIN.\r\n"
         "Выберите верный. В размере баркод WB: 2000000000011  ·  Платье"},
        {"two other barcodes of the same card",
         {{"2000000000011", {"04600000000011"}},
          {"2000000000028", {"04600000000011"}},
          {"2000000000035", {"04600000000099", "04600000000011"}}},
         "На этот баркод найден GTIN.\r\n"
         "⚠ Этот же GTIN найден ещё на 2 ШК этой карточки (2000000000028, 2000000000035). У каждого размера "
         "должен быть свой код — проверьте, какому размеру он принадлежит.\r\n"
         "Выберите верный. В размере баркод WB: 2000000000011  ·  Платье"},
        {"one of them on another card: the cards are named, the barcodes counted",
         {{"2000000000011", {"04600000000011"}}, {"2000000000028", {"04600000000011"}}, otherCard},
         "На этот баркод найден GTIN.\r\n"
         "⚠ Этот же GTIN найден ещё на 2 ШК, в том числе на других карточках (nmID: 2002). Код принадлежит "
         "только одному размеру — проверьте, какому именно.\r\n"
         "Выберите верный. В размере баркод WB: 2000000000011  ·  Платье"},
        {"several GTINs and a shared one",
         {{"2000000000011", {"04600000000011", "04600000000028"}}, otherCard},
         "На этот баркод найдено несколько GTIN: 2.\r\n"
         "⚠ Этот же GTIN найден ещё на 1 ШК, в том числе на других карточках (nmID: 2002). Код принадлежит "
         "только одному размеру — проверьте, какому именно.\r\n"
         "Выберите верный. В размере баркод WB: 2000000000011  ·  Платье"},
        {"no name: the line ends with the barcode",
         {nameless},
         "На этот баркод найден GTIN.\r\nВыберите верный. В размере баркод WB: 2000000000011"},
        {"a name that looks like markup stays as it is",
         {markup},
         "На этот баркод найден GTIN.\r\n"
         "Выберите верный. В размере баркод WB: 2000000000011  ·  <b>Платье</b> & Co"},
        {"no GTIN at all",
         {{"2000000000011", {}}},
         "На этот баркод найден GTIN.\r\nВыберите верный. В размере баркод WB: 2000000000011  ·  Платье"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GtinRowList rows;
        for (const RowSpec& spec : c.rows)
            rows.push_back(MakeRow(spec));
        // The warning reads marks that MarkShared sets on the rows, so marking has to come before
        // any dialog is built.
        Codeweave::MarkShared(rows);
        GtinCheckDialog* dialog = Show(rows.front());
        EXPECT_EQ(ControlOf<QLabel>(dialog, "Info")->text(), QString::fromUtf8(c.info));
        EXPECT_EQ(ControlOf<QLabel>(dialog, "Info")->textFormat(), Qt::PlainText);
        // The box count follows the row's options, down to 0 for a row without any.
        EXPECT_EQ(ControlOf<QComboBox>(dialog, "OptBox")->count(),
                  static_cast<int>(rows.front()->Options.size()));
        ExpectWhole(ControlOf<QLabel>(dialog, "Info"));
        // Rejecting each dialog keeps only one dialog up at a time while the loop opens the next
        // one.
        dialog->reject();
    }
}

// Every way the dialog can close, and what it hands back. The row stays as it was in all of them.
TEST_F(GtinCheckDialogTest, OnlyApplyWithAnOptionAnswersYes) {
    struct Case {
        const char* label;
        // A factory, so each case gets a fresh row and no case sees the selection or subscriptions
        // left by another.
        std::function<GtinRowPtr()> row;
        std::function<void(GtinCheckDialog*)> answer;
        int picked;  // index into the row's options, -1: none
    };
    // Builds one answer action per button name.
    const auto click = [](const char* button) {
        return [button](GtinCheckDialog* d) { Click(ControlOf<QPushButton>(d, button)); };
    };
    // Enter in the box accepts through the default button; Escape and a frame close reject. The
    // last case shows that Apply with nothing to pick ends as a rejection.
    const Case cases[] = {
        {"Применить untouched", ThreeWithSecondChosen, click("BtnApply"), 1},
        {"Enter in the box", ThreeWithSecondChosen,
         [](GtinCheckDialog* d) { QTest::keyClick(ControlOf<QComboBox>(d, "OptBox"), Qt::Key_Return); }, 1},
        {"Отмена", ThreeWithSecondChosen, click("BtnCancel"), -1},
        {"closed by the frame", ThreeWithSecondChosen, [](GtinCheckDialog* d) { d->close(); }, -1},
        {"Escape", ThreeWithSecondChosen,
         [](GtinCheckDialog* d) { QTest::keyClick(ControlOf<QComboBox>(d, "OptBox"), Qt::Key_Escape); }, -1},
        {"Применить on a row with nothing chosen takes the first",
         [] {
             GtinRowPtr row = MakeRow({"2000000000028", {"04600000000028", "04600000000035"}});
             // With no selection on the row the box starts at the first option, so Apply picks
             // index 0.
             row->SetSelectedOption(nullptr);
             return row;
         },
         click("BtnApply"), 0},
        {"Применить on a row chosen elsewhere takes the first",
         [] {
             GtinRowPtr row = MakeRow({"2000000000028", {"04600000000028", "04600000000035"}});
             // A separate option object with the same GTIN as Options[1]. It is not one of the
             // row's options by identity, so the box falls back to the first option.
             row->SetSelectedOption(MakeOption("04600000000035", 5, "поставки"));
             return row;
         },
         click("BtnApply"), 0},
        {"Применить with no option at all",
         [] {
             return MakeRow({"2000000000028", {}});
         },
         click("BtnApply"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GtinRowPtr row = c.row();
        // Kept so the row's selection can be compared by pointer once the dialog has closed.
        const GtinOptionPtr chosen = row->SelectedOption();
        int notifications = 0;
        // Counts every property change on the row. The count must stay 0, because the dialog only
        // reports a pick and never writes the row.
        row->SubscribePropertyChanged([&](GtinRow&, std::string_view) { ++notifications; });

        GtinCheckDialog* dialog = Show(row);
        // QDialog::Rejected is 0 and Accepted is 1, so -1 marks "not finished yet".
        int answer = -1;
        QObject::connect(dialog, &QDialog::finished, [&](int result) { answer = result; });
        c.answer(dialog);
        // The dialog may close after the answer's call returns, so the test waits for finished.
        ASSERT_TRUE(WaitUntil([&] { return answer != -1; }));
        EXPECT_FALSE(dialog->isVisible());

        EXPECT_EQ(answer, c.picked >= 0 ? QDialog::Accepted : QDialog::Rejected);
        if (c.picked >= 0)
            EXPECT_EQ(dialog->Picked(), row->Options[static_cast<std::size_t>(c.picked)]);
        else
            EXPECT_EQ(dialog->Picked(), nullptr);
        // The row keeps the very option object it had before the dialog opened.
        EXPECT_EQ(row->SelectedOption(), chosen);
        EXPECT_EQ(notifications, 0);
    }
}

// Choosing in the box changes only the dialog's own selection; the row follows only when the caller
// applies the pick.
TEST_F(GtinCheckDialogTest, ChoosingAnotherGtinLeavesTheRowAsItWas) {
    for (const bool apply : {true, false}) {
        SCOPED_TRACE(apply ? "then Применить" : "then Отмена");
        GtinRowPtr row = ThreeWithSecondChosen();
        int notifications = 0;
        row->SubscribePropertyChanged([&](GtinRow&, std::string_view) { ++notifications; });
        GtinCheckDialog* dialog = Show(row);

        Choose(ControlOf<QComboBox>(dialog, "OptBox"), 2);
        EXPECT_EQ(ControlOf<QComboBox>(dialog, "OptBox")->currentText(), "04600000000042");
        EXPECT_TRUE(dialog->isVisible());
        // The box's choice has not reached the row while the dialog is still open.
        EXPECT_EQ(row->SelectedOption(), row->Options[1]);

        Click(apply ? ControlOf<QPushButton>(dialog, "BtnApply")
                    : ControlOf<QPushButton>(dialog, "BtnCancel"));
        ASSERT_TRUE(WaitUntil([&] { return !dialog->isVisible(); }));
        EXPECT_EQ(dialog->result(), apply ? QDialog::Accepted : QDialog::Rejected);
        // The pick is Options[2] only on Apply. On Cancel the choice made in the box is discarded.
        EXPECT_EQ(dialog->Picked(), apply ? row->Options[2] : nullptr);
        EXPECT_EQ(row->SelectedOption(), row->Options[1]);
        // Even after Apply the row is untouched; moving the row to the pick is left to the caller.
        EXPECT_EQ(notifications, 0);
    }
}

// Two options with the same GTIN text are still two options: the pick is the very one chosen.
TEST_F(GtinCheckDialogTest, ThePickIsTheChosenOptionObjectEvenWhenTextsRepeat) {
    // Both options carry the same GTIN text, so only object identity can tell which one was
    // picked.
    GtinRowPtr row = MakeRow({"2000000000028", {"04600000000028", "04600000000028"}});
    GtinCheckDialog* dialog = Show(row);
    EXPECT_EQ(ControlOf<QComboBox>(dialog, "OptBox")->currentIndex(), 0);
    Choose(ControlOf<QComboBox>(dialog, "OptBox"), 1);
    Click(ControlOf<QPushButton>(dialog, "BtnApply"));
    ASSERT_TRUE(WaitUntil([&] { return !dialog->isVisible(); }));
    // Options[1], not Options[0]: the pick follows the box index, not a lookup by text.
    EXPECT_EQ(dialog->Picked(), row->Options[1]);
}

TEST_F(GtinCheckDialogTest, ALongWarningWrapsInsideTheWidthAndTheDialogGrowsToFitIt) {
    // The smallest explanation (one option, no name, no sharing) gives the baseline height.
    GtinRowPtr brief = MakeRow({"2000000000011", {"04600000000011"}});
    brief->Name = "";
    GtinCheckDialog* shortOne = Show(brief);
    EXPECT_EQ(shortOne->width(), 560);
    EXPECT_GE(shortOne->height(), 200);
    const int shortHeight = shortOne->height();
    shortOne->reject();

    GtinRowPtr row = MakeRow({"2000000000011", {"04600000000011"}});
    // A long name adds wrapped lines to the explanation as well.
    row->Name = "Платье женское летнее из хлопка с длинным рукавом и поясом, цвет молочный";
    std::vector<std::string> barcodes;
    std::vector<std::string> cards;
    // Forty barcodes, 2000000000100 to 2000000000139, and forty card ids, 300000 to 300039, make a
    // warning many lines long.
    for (int i = 0; i < 40; ++i) {
        barcodes.push_back(std::to_string(2000000000100LL + i));
        cards.push_back(std::to_string(300000 + i));
    }
    // Setting the shared marks directly gives the long warning without building forty rows and
    // marking them.
    row->SetSharedGtins({"04600000000011"});
    row->SetSharedWith(barcodes);
    row->SetSharedWithCards(cards);
    GtinCheckDialog* dialog = Show(row);

    EXPECT_EQ(dialog->width(), 560);
    // The width stays at 560; the extra text can only add height.
    EXPECT_GT(dialog->height(), shortHeight);
    ExpectFixedSize(dialog);
    ExpectWhole(ControlOf<QLabel>(dialog, "Info"));
    const QFontMetrics metrics(ControlOf<QLabel>(dialog, "Info")->font());
    // More than eight line spacings high, which shows the warning wrapped over many lines.
    EXPECT_GT(ControlOf<QLabel>(dialog, "Info")->height(), 8 * metrics.lineSpacing());
    // Everything below the explanation is still in the window, in order.
    EXPECT_LT(ControlOf<QLabel>(dialog, "Info")->geometry().bottom(),
              ControlOf<QComboBox>(dialog, "OptBox")->geometry().top());
    EXPECT_LT(ControlOf<QComboBox>(dialog, "OptBox")->geometry().bottom(),
              ControlOf<QPushButton>(dialog, "BtnApply")->geometry().top());
    // The buttons keep a 16-pixel bottom margin even at the grown height.
    EXPECT_LE(ControlOf<QPushButton>(dialog, "BtnApply")->geometry().bottom(), dialog->height() - 16);
}

}  // namespace
}  // namespace hm::test
