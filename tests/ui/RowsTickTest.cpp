// The user's own changes of the rows, through the real grid: the tick box with the GTIN check dialog for
// doubtful rows, "Отметить все" / "Снять все", and the press on a line that highlights every row holding
// the same GTIN.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QWindow>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "matching/HmFindCache.h"
#include "ui/dialogs/GtinCheckDialog.h"
#include "ui/grid/RowsModel.h"

namespace hm::test {
namespace {

const QColor kBlue(0xCC, 0xE0, 0xFF);

const std::string kG1 = "04600000000011";
const std::string kG2 = "04600000000028";
const std::string kG3 = "04600000000035";
const std::string kG4 = "04600000000042";

class RowsTickTest : public GridTest {
protected:
    GtinRow& Row(int line) const { return *Session().GridRows()->At(line); }

    void Press(QPoint at) {
        QTest::mouseClick(Control<QTableView>("RowsGrid")->viewport(), Qt::LeftButton, {}, at);
        Settle();
    }
    void Press(int line, int column) { Press(CenterOf(line, column)); }
    // The tick box is drawn in the middle of the first cell.
    void Tick(int line) { Press(line, RowsModel::ColCheck); }

    bool DialogOpen() const {
        for (const GtinCheckDialog* d : window->findChildren<GtinCheckDialog*>())
            if (d->isVisible()) return true;
        return false;
    }

    // Answers the dialog with a button and lets it go away.
    void Answer(QPushButton* button) {
        Click(button);
        ASSERT_TRUE(WaitUntil([&] { return !DialogOpen(); }));
        Settle();
    }

    // Ticks a doubtful row through the dialog, confirming the option at that place.
    void Confirm(int line, int option) {
        Tick(line);
        GtinCheckDialog* dialog = WaitForDialog<GtinCheckDialog>();
        ASSERT_NE(dialog, nullptr);
        ControlOf<QComboBox>(dialog, "OptBox")->setCurrentIndex(option);
        Answer(ControlOf<QPushButton>(dialog, "BtnApply"));
    }

    QString Counter() const { return Control<QLabel>("SelInfo")->text(); }

    std::set<int> Highlighted() const {
        std::set<int> lines;
        for (int i = 0; i < Session().GridRows()->size(); ++i)
            if (Row(i).Selected()) lines.insert(i);
        return lines;
    }

    GtinRowPtr Saved(int line) const {
        return HmFindCache::Load(cabinet).Rows.at(static_cast<std::size_t>(line));
    }
};

TEST_F(RowsTickTest, APlainRowTicksAndUnticksAtOnceWithoutAWord) {
    Show({{"2000000000011", {kG1}, true, /*check*/ false}, {"2000000000028", {kG2}, true, /*check*/ false}});
    const QString status = StatusText();
    EXPECT_EQ(Counter(), "Отмечено: 0");

    Tick(0);
    EXPECT_FALSE(DialogOpen());
    EXPECT_TRUE(Row(0).Check());
    EXPECT_FALSE(Row(0).CheckedByUser);
    EXPECT_FALSE(Row(1).Check());
    EXPECT_EQ(Session().GridRows()->index(0, RowsModel::ColCheck).data(Qt::CheckStateRole).toInt(),
              Qt::Checked);
    EXPECT_EQ(Counter(), "Отмечено: 1");
    EXPECT_EQ(StatusText(), status);
    EXPECT_TRUE(Saved(0)->Check());

    Tick(0);
    EXPECT_FALSE(DialogOpen());
    EXPECT_FALSE(Row(0).Check());
    EXPECT_EQ(Counter(), "Отмечено: 0");
    EXPECT_EQ(StatusText(), status);
    EXPECT_FALSE(Saved(0)->Check());
}

TEST_F(RowsTickTest, ApplyingTheDialogTakesThePickedGtinAndMarksTheRowConfirmed) {
    RowsModel& rows = Show({{"2000000000028", {kG2, kG3}}});
    // Restored without the user's confirmation, a row with a choice to make comes back unticked.
    ASSERT_FALSE(Row(0).Check());

    Tick(0);
    GtinCheckDialog* dialog = WaitForDialog<GtinCheckDialog>();
    ASSERT_NE(dialog, nullptr);
    // Out of work while the user decides.
    EXPECT_FALSE(Row(0).Check());
    EXPECT_EQ(Counter(), "Отмечено: 0");
    EXPECT_EQ(ControlOf<QComboBox>(dialog, "OptBox")->currentText().toStdString(), kG2);

    ControlOf<QComboBox>(dialog, "OptBox")->setCurrentIndex(1);
    Answer(ControlOf<QPushButton>(dialog, "BtnApply"));
    EXPECT_EQ(Row(0).SelectedOption(), Row(0).Options[1]);
    EXPECT_TRUE(Row(0).Check());
    EXPECT_TRUE(Row(0).CheckedByUser);
    EXPECT_EQ(rows.index(0, RowsModel::ColGtin).data().toString().toStdString(), kG3);
    EXPECT_EQ(Counter(), "Отмечено: 1");
    EXPECT_EQ(StatusText().toStdString(), "Строка 2000000000028: выбран GTIN " + kG3 + " — взята в работу.");
    EXPECT_EQ(StatusColor(), kOk);
    const GtinRowPtr saved = Saved(0);
    EXPECT_TRUE(saved->Check());
    EXPECT_TRUE(saved->CheckedByUser);
    EXPECT_EQ(saved->SelectedOption()->Gtin, kG3);

    // Taking it out of work again needs no dialog, and the confirmation stays with the row.
    const QString status = StatusText();
    Tick(0);
    EXPECT_FALSE(DialogOpen());
    EXPECT_FALSE(Row(0).Check());
    EXPECT_TRUE(Row(0).CheckedByUser);
    EXPECT_EQ(Row(0).SelectedOption(), Row(0).Options[1]);
    EXPECT_EQ(Counter(), "Отмечено: 0");
    EXPECT_EQ(StatusText(), status);
    EXPECT_FALSE(Saved(0)->Check());
    EXPECT_TRUE(Saved(0)->CheckedByUser);

    // Ticking it once more asks again.
    Tick(0);
    dialog = WaitForDialog<GtinCheckDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ControlOf<QComboBox>(dialog, "OptBox")->currentText().toStdString(), kG3);
    Answer(ControlOf<QPushButton>(dialog, "BtnApply"));
    EXPECT_TRUE(Row(0).Check());
}

TEST_F(RowsTickTest, ARowWhoseOnlyGtinAnotherBarcodeHoldsAsksToo) {
    Show({{"2000000000011", {kG1}}, {"2000000000028", {kG1}}});
    // The restore took the automatic ticks of both away.
    ASSERT_FALSE(Row(0).Check());
    ASSERT_FALSE(Row(1).Check());

    Tick(1);
    GtinCheckDialog* dialog = WaitForDialog<GtinCheckDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(Row(1).Check());
    // Without touching the box: its only GTIN.
    Answer(ControlOf<QPushButton>(dialog, "BtnApply"));
    EXPECT_TRUE(Row(1).Check());
    EXPECT_TRUE(Row(1).CheckedByUser);
    EXPECT_FALSE(Row(0).Check());
    EXPECT_FALSE(Row(0).CheckedByUser);
    EXPECT_EQ(StatusText().toStdString(), "Строка 2000000000028: выбран GTIN " + kG1 + " — взята в работу.");
    EXPECT_EQ(StatusColor(), kOk);
    EXPECT_EQ(Counter(), "Отмечено: 1");
    EXPECT_TRUE(Saved(1)->CheckedByUser);
    EXPECT_FALSE(Saved(0)->CheckedByUser);
}

TEST_F(RowsTickTest, ADeclinedDialogLeavesTheRowOutOfWorkWithItsChoice) {
    struct Case {
        const char* how;
        void (*decline)(GtinCheckDialog*);
    };
    const Case cases[] = {
        {"Отмена", [](GtinCheckDialog* d) { Click(ControlOf<QPushButton>(d, "BtnCancel")); }},
        {"window frame", [](GtinCheckDialog* d) { d->close(); }},
        {"Escape", [](GtinCheckDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
    };
    RowsModel& rows = Show({{"2000000000028", {kG2, kG3, kG4}}, {"2000000000035", {kG1}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // A green report first, so that the grey of the answer shows.
        Press(1, RowsModel::ColName);
        ASSERT_EQ(StatusColor(), kOk);

        Tick(0);
        GtinCheckDialog* dialog = WaitForDialog<GtinCheckDialog>();
        ASSERT_NE(dialog, nullptr);
        // The user looks at another GTIN, then thinks better of it.
        ControlOf<QComboBox>(dialog, "OptBox")->setCurrentIndex(2);
        c.decline(dialog);
        ASSERT_TRUE(WaitUntil([&] { return !DialogOpen(); }));
        Settle();

        EXPECT_FALSE(Row(0).Check());
        EXPECT_FALSE(Row(0).CheckedByUser);
        EXPECT_EQ(Row(0).SelectedOption(), Row(0).Options[0]);
        EXPECT_EQ(rows.index(0, RowsModel::ColGtin).data(RowsModel::SelectedIndexRole).toInt(), 0);
        EXPECT_EQ(Counter(), "Отмечено: 1");  // the plain row restored ticked
        EXPECT_EQ(StatusText(), "Строка 2000000000028: GTIN не подтверждён — в работу не взята.");
        EXPECT_EQ(StatusColor(), kNeutral);
        const GtinRowPtr saved = Saved(0);
        EXPECT_FALSE(saved->Check());
        EXPECT_FALSE(saved->CheckedByUser);
        EXPECT_EQ(saved->SelectedOption()->Gtin, kG2);
        // The highlight of the green report goes before the next case.
        Press(1, RowsModel::ColName);
    }
}

TEST_F(RowsTickTest, WhileTheDialogAsksTheWindowTakesNoInput) {
    Show({{"2000000000028", {kG2, kG3}}, {"2000000000035", {kG1}, true, /*check*/ false}});
    // Through the window system, as the user's pointer arrives, so that the dialog's modality counts.
    QWindow* handle = window->windowHandle();
    const auto press = [&](QWidget* widget, QPoint at) {
        QTest::mouseClick(handle, Qt::LeftButton, {}, widget->mapTo(window.get(), at));
        Settle();
    };
    QWidget* viewport = Control<QTableView>("RowsGrid")->viewport();

    Tick(0);
    GtinCheckDialog* dialog = WaitForDialog<GtinCheckDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), window.get());
    press(viewport, CenterOf(1, RowsModel::ColCheck));
    press(Button("BtnAll"), Button("BtnAll")->rect().center());
    press(viewport, CenterOf(1, RowsModel::ColName));
    EXPECT_FALSE(Row(1).Check());
    EXPECT_FALSE(Row(1).Selected());
    EXPECT_TRUE(DialogOpen());
    Answer(ControlOf<QPushButton>(dialog, "BtnCancel"));

    // The same presses reach the window once the dialog has its answer.
    press(viewport, CenterOf(1, RowsModel::ColCheck));
    EXPECT_TRUE(Row(1).Check());
    press(viewport, CenterOf(1, RowsModel::ColName));
    EXPECT_TRUE(Row(1).Selected());
}

// A whole result comes with its saved form made off the UI thread; a change before the save is written
// must not be lost to that older form.
TEST_F(RowsTickTest, AResultsSaveKeepsAChangeMadeBeforeItIsWritten) {
    Show({{"2000000000011", {kG1}}});
    const auto showWithForm = [&](const char* savedAt) {
        Session().ClearRows();
        GtinRowList rows{MakeRow({"2000000000011", {kG1}}), MakeRow({"2000000000028", {kG2}})};
        FindCacheFile form = HmFindCache::Snapshot(rows);
        form.SavedAt = savedAt;
        Session().ShowRows(std::move(rows), std::make_shared<const FindCacheFile>(std::move(form)));
    };
    showWithForm("01.02.2026 10:00");
    Settle();
    EXPECT_EQ(HmFindCache::Load(cabinet).SavedAt, "01.02.2026 10:00");

    showWithForm("01.02.2026 11:00");
    Row(0).SetCheck(false);
    Settle();
    const HmFindCache::Loaded saved = HmFindCache::Load(cabinet);
    EXPECT_NE(saved.SavedAt, "01.02.2026 11:00");
    ASSERT_EQ(saved.Rows.size(), 2u);
    EXPECT_FALSE(saved.Rows[0]->Check());
    EXPECT_TRUE(saved.Rows[1]->Check());
}

TEST_F(RowsTickTest, ATickBoxClickWhileACommandRunsChangesNothing) {
    RowsModel& rows = Show({{"2000000000011", {kG1}, true, /*check*/ false},
                            {"2000000000028", {kG2}},
                            {"2000000000035", {kG3, kG4}}});
    ASSERT_TRUE(Row(1).Check());
    ui::BusyGate::Token busy = HoldBusy();
    const QString status = StatusText();
    const int saves = Session().FindCacheSaves();
    for (int line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        const bool before = Row(line).Check();
        Tick(line);
        EXPECT_FALSE(DialogOpen());
        EXPECT_EQ(Row(line).Check(), before);
        EXPECT_EQ(rows.index(line, RowsModel::ColCheck).data(Qt::CheckStateRole).toInt(),
                  before ? Qt::Checked : Qt::Unchecked);
    }
    EXPECT_EQ(Counter(), "Отмечено: 1");
    EXPECT_EQ(StatusText(), status);
    EXPECT_EQ(Session().FindCacheSaves(), saves);

    // The same clicks once the command is over.
    busy = {};
    Tick(0);
    Tick(1);
    EXPECT_TRUE(Row(0).Check());
    EXPECT_FALSE(Row(1).Check());
    Tick(2);
    GtinCheckDialog* dialog = WaitForDialog<GtinCheckDialog>();
    ASSERT_NE(dialog, nullptr);
    Answer(ControlOf<QPushButton>(dialog, "BtnCancel"));
}

TEST_F(RowsTickTest, SelectAllTicksOnlyPlainRowsAndSelectNoneUnticksEveryRow) {
    RowSpec plain{"2000000000011", {kG1}, true, /*check*/ false};
    RowSpec ticked{"2000000000028", {kG2}};
    RowSpec weak{"2000000000035", {kG3}, /*valid*/ false, /*check*/ false};
    weak.confirmations = 2;
    RowSpec inCard{"2000000000042", {kG4}, true, /*check*/ false};
    inCard.gtinInCard = true;
    RowSpec multi{"2000000000059", {"04600000000059", "04600000000066"}};
    RowSpec confirmed{"2000000000066", {"04600000000073", "04600000000080"}};
    RowSpec sharedA{"2000000000073", {"04600000000097"}};
    RowSpec sharedB{"2000000000080", {"04600000000097"}};
    RowSpec none{"2000000000097", {}, /*valid*/ false, /*check*/ false};
    none.confirmations = 0;
    Show({plain, ticked, weak, inCard, multi, confirmed, sharedA, sharedB, none});
    Confirm(5, 1);
    ASSERT_TRUE(Row(5).Check());
    EXPECT_EQ(Counter(), "Отмечено: 2");

    // Neither button waits for a running command.
    const ui::BusyGate::Token busy = HoldBusy();
    const QString status = StatusText();
    Click(Button("BtnAll"));
    Settle();
    const bool afterAll[] = {true, true, false, false, false, true, false, false, false};
    for (int line = 0; line < 9; ++line) {
        SCOPED_TRACE(Row(line).Barcode);
        EXPECT_EQ(Row(line).Check(), afterAll[line]);
        EXPECT_EQ(Row(line).CheckedByUser, line == 5);
        EXPECT_EQ(Saved(line)->Check(), afterAll[line]);
    }
    EXPECT_EQ(Row(5).SelectedOption(), Row(5).Options[1]);
    EXPECT_FALSE(DialogOpen());
    EXPECT_EQ(Counter(), "Отмечено: 3");
    EXPECT_EQ(StatusText(), status);

    Click(Button("BtnNone"));
    Settle();
    for (int line = 0; line < 9; ++line) {
        SCOPED_TRACE(Row(line).Barcode);
        EXPECT_FALSE(Row(line).Check());
        EXPECT_FALSE(Saved(line)->Check());
        EXPECT_EQ(Row(line).CheckedByUser, line == 5);
    }
    EXPECT_TRUE(Saved(5)->CheckedByUser);
    EXPECT_EQ(Counter(), "Отмечено: 0");
    EXPECT_EQ(StatusText(), status);
}

TEST_F(RowsTickTest, PressingALineHighlightsEveryRowHoldingItsGtinAndPressingAgainClears) {
    RowSpec none{"2000000000059", {}, /*valid*/ false, /*check*/ false};
    none.confirmations = 0;
    RowSpec inCard{"2000000000066", {kG4}};
    inCard.gtinInCard = true;
    RowsModel& rows = Show({
        {"2000000000011", {kG1}},       // 0
        {"2000000000028", {kG1}},       // 1
        {"2000000000035", {kG2, kG1}},  // 2: the GTIN lies in its list, another one chosen
        {"2000000000042", {kG3}},       // 3
        none,                           // 4
        inCard,                         // 5: no tick box, its first cell is part of the line
    });
    const std::string sameKey = "GTIN " + kG1 +
                                ": тот же код ещё в 2 стр. — их видно по синему цвету. В 1 стр. тот же код "
                                "лежит в списке (⚠) — выберите его там, чтобы увидеть.";
    const auto alone = [](const std::string& gtin) {
        return "GTIN " + gtin + ": тот же код ещё в 0 стр. — больше нигде не встречается.";
    };
    struct Step {
        int line;
        int column;
        std::set<int> highlighted;
        std::string status;
        QColor color;
    };
    const Step steps[] = {
        {0, RowsModel::ColName, {0, 1, 2}, sameKey, kOk},
        {3, RowsModel::ColBarcode, {3}, alone(kG3), kOk},
        {3, RowsModel::ColSize, {}, "Подсветка связки снята.", kNeutral},
        {2, RowsModel::ColName, {2}, alone(kG2), kOk},
        {0, RowsModel::ColName, {0, 1, 2}, sameKey, kOk},
        {1, RowsModel::ColBarcode, {}, "Подсветка связки снята.", kNeutral},
        {0, RowsModel::ColSize, {0, 1, 2}, sameKey, kOk},
        {4, RowsModel::ColName, {}, "Строка 2000000000059: GTIN не найден — показывать нечего.", kNeutral},
        {5, RowsModel::ColCheck, {5}, alone(kG4), kOk},
        {4, RowsModel::ColBarcode, {}, "Строка 2000000000059: GTIN не найден — показывать нечего.", kNeutral},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "line " << s.line << ", column " << s.column);
        Press(s.line, s.column);
        EXPECT_EQ(Highlighted(), s.highlighted);
        EXPECT_EQ(StatusText().toStdString(), s.status);
        EXPECT_EQ(StatusColor(), s.color);
        for (int line = 0; line < rows.size(); ++line) {
            const bool lit = s.highlighted.count(line) > 0;
            EXPECT_EQ(Row(line).LinkKey().empty(), !lit) << line;
            if (lit) {
                EXPECT_EQ(rows.index(line, RowsModel::ColName).data(Qt::BackgroundRole).value<QColor>(),
                          kBlue)
                    << line;
            }
        }
        // The ⚠ of the row that holds the GTIN only in its list.
        EXPECT_EQ(rows.index(2, RowsModel::ColGtin).data(RowsModel::LinkHiddenRole).toBool(),
                  s.status == sameKey);
    }
    // Ticks and choices are not touched by a highlight.
    EXPECT_EQ(Row(2).SelectedOption(), Row(2).Options[0]);
    EXPECT_TRUE(Row(3).Check());
}

TEST_F(RowsTickTest, EnterPressesTheCurrentLineAndADoubleClickIsTwoPresses) {
    Show({{"2000000000011", {kG1}}, {"2000000000028", {kG1}}, {"2000000000035", {kG2}}});
    Activate();
    Control<QTableView>("RowsGrid")->setFocus(Qt::TabFocusReason);
    Control<QTableView>("RowsGrid")->setCurrentIndex(Session().GridRows()->index(1, RowsModel::ColName));

    PressKey(Qt::Key_Return);
    EXPECT_EQ(Highlighted(), std::set<int>({0, 1}));
    EXPECT_EQ(StatusText().toStdString(),
              "GTIN " + kG1 + ": тот же код ещё в 1 стр. — их видно по синему цвету.");
    PressKey(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Highlighted(), std::set<int>());
    EXPECT_EQ(StatusText(), "Подсветка связки снята.");
    // On the tick cell too: Enter is the press on the line, Space the click on the box.
    Control<QTableView>("RowsGrid")->setCurrentIndex(Session().GridRows()->index(2, RowsModel::ColCheck));
    PressKey(Qt::Key_Return);
    EXPECT_EQ(Highlighted(), std::set<int>({2}));
    EXPECT_TRUE(Row(2).Check());

    // The first press of a double click lights the line, the second clears it (the window system's
    // own events: press, release, press).
    QWidget* viewport = Control<QTableView>("RowsGrid")->viewport();
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {},
                       viewport->mapTo(window.get(), CenterOf(0, RowsModel::ColName)));
    Settle();
    EXPECT_EQ(Highlighted(), std::set<int>());
    EXPECT_EQ(StatusText(), "Подсветка связки снята.");

    const ui::BusyGate::Token busy = HoldBusy();
    PressKey(Qt::Key_Return);
    EXPECT_EQ(Highlighted(), std::set<int>());
}

TEST_F(RowsTickTest, PressesOnTheControlsOutsideTheLinesAndWhileBusyKeepTheHighlight) {
    RowsModel& rows = Show({
        {"2000000000011", {kG1}},
        {"2000000000028", {kG2, kG1}},
        {"2000000000035", {kG3}, true, /*check*/ false},
    });
    Press(0, RowsModel::ColName);
    ASSERT_EQ(Highlighted(), std::set<int>({0, 1}));
    ASSERT_TRUE(rows.index(1, RowsModel::ColGtin).data(RowsModel::LinkHiddenRole).toBool());
    const QString status = StatusText();

    // The tick box of a line that is not highlighted: ticked, the highlight stays.
    Tick(2);
    EXPECT_TRUE(Row(2).Check());
    EXPECT_EQ(Highlighted(), std::set<int>({0, 1}));
    EXPECT_EQ(StatusText(), status);

    // The tick box of a highlighted line: the dialog, and the highlight still stays.
    Tick(0);
    GtinCheckDialog* dialog = WaitForDialog<GtinCheckDialog>();
    ASSERT_NE(dialog, nullptr);
    Answer(ControlOf<QPushButton>(dialog, "BtnCancel"));
    EXPECT_EQ(Highlighted(), std::set<int>({0, 1}));

    // The choice box of a highlighted line (drawn after its ⚠): it opens, the highlight stays.
    Press(1, RowsModel::ColGtin);
    QComboBox* box = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        return (box = Control<QTableView>("RowsGrid")->findChild<QComboBox*>("GtinPick")) != nullptr;
    }));
    EXPECT_EQ(Highlighted(), std::set<int>({0, 1}));
    box->hidePopup();
    ASSERT_TRUE(WaitUntil(
        [&] { return Control<QTableView>("RowsGrid")->findChild<QComboBox*>("GtinPick") == nullptr; }));
    EXPECT_EQ(Highlighted(), std::set<int>({0, 1}));
    EXPECT_EQ(Row(1).SelectedOption(), Row(1).Options[0]);

    // Below the last line there is no row to press.
    const QString beforeEmpty = StatusText();
    const QRect last = Control<QTableView>("RowsGrid")->visualRect(rows.index(2, RowsModel::ColName));
    ASSERT_LT(last.bottom() + 20, Control<QTableView>("RowsGrid")->viewport()->height());
    Press(QPoint(last.center().x(), last.bottom() + 20));
    EXPECT_EQ(Highlighted(), std::set<int>({0, 1}));
    EXPECT_EQ(StatusText(), beforeEmpty);

    // While a command runs a press on a line is ignored, also one that would clear.
    ui::BusyGate::Token busy = HoldBusy();
    Press(2, RowsModel::ColName);
    Press(0, RowsModel::ColName);
    EXPECT_EQ(Highlighted(), std::set<int>({0, 1}));
    EXPECT_EQ(StatusText(), beforeEmpty);
    busy = {};
    Press(0, RowsModel::ColName);
    EXPECT_TRUE(Highlighted().empty());
}

}  // namespace
}  // namespace hm::test
