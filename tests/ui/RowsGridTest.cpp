// The result grid: what each cell shows for the rows' edge cases, the one-way tick box, the GTIN choice
// box that exists only while the user chooses, and what assistive technology reads.
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextDocumentFragment>

#include <string>
#include <utility>
#include <vector>

#include "WindowFixture.h"
#include "matching/HmFindCache.h"
#include "ui/grid/RowsDelegate.h"
#include "ui/grid/RowsModel.h"

namespace hm::test {
namespace {

class RowsGridTest : public GridTest {
protected:
    QVariant Cell(int line, int column, int role = Qt::DisplayRole) const {
        return Session().GridRows()->index(line, column).data(role);
    }

    // What a tooltip reads as: the row's texts reach it escaped, as markup that shows them literally.
    QString Tip(int line, int column) const {
        return QTextDocumentFragment::fromHtml(Cell(line, column, Qt::ToolTipRole).toString()).toPlainText();
    }
};

TEST_F(RowsGridTest, CellsFollowTheRowsProperties) {
    RowSpec none{"2000000000011", {}, /*valid*/ false, /*check*/ false};
    none.confirmations = 0;
    none.details = "";
    RowSpec inCard{"2000000000028", {"04600000000028"}};
    inCard.gtinInCard = true;
    RowSpec one{"2000000000035", {"04600000000035"}};
    one.name = std::string(300, 'x');
    RowSpec three{"2000000000042", {"04600000000042", "04600000000059", "04600000000066"}};
    RowSpec below{"2000000000059", {}, /*valid*/ false, /*check*/ false};
    below.confirmations = 2;
    Show({none, inCard, one, three, below});

    struct Expect {
        bool tickBox;
        QString gtin;
        bool multi;
        QColor color;  // invalid: no colour of its own
    };
    const Expect expect[] = {
        {false, "", false, QColor()},
        {false, "04600000000028", false, QColor(0xE6, 0xE6, 0xE6)},
        {true, "04600000000035", false, QColor()},
        {true, "04600000000042", true, QColor(0xFF, 0xD5, 0xD5)},
        {false, "", false, QColor(0xFF, 0xD5, 0xD5)},
    };
    for (int line = 0; line < 5; ++line) {
        SCOPED_TRACE(line);
        const Expect& e = expect[line];
        EXPECT_EQ(Cell(line, RowsModel::ColCheck, Qt::CheckStateRole).isValid(), e.tickBox);
        EXPECT_EQ(Cell(line, RowsModel::ColGtin).toString(), e.gtin);
        EXPECT_EQ(Cell(line, RowsModel::ColGtin, RowsModel::MultiRole).toBool(), e.multi);
        const QVariant background = Cell(line, RowsModel::ColName, Qt::BackgroundRole);
        EXPECT_EQ(background.isValid() ? background.value<QColor>() : QColor(), e.color);
        // The colour covers the whole line, and the grid paints it over the whole cell.
        EXPECT_EQ(Cell(line, RowsModel::ColCheck, Qt::BackgroundRole), background);
        EXPECT_FALSE(Cell(line, RowsModel::ColGtin, RowsModel::LinkHiddenRole).toBool());
    }
    const QColor painted =
        PixelOf(Control<QTableView>("RowsGrid")->viewport(), CenterOf(3, RowsModel::ColSize) + QPoint(20, 0));
    EXPECT_EQ(painted, QColor(0xFF, 0xD5, 0xD5));

    // The choice box lists the options in rank order with the chosen one selected.
    EXPECT_EQ(Cell(3, RowsModel::ColGtin, RowsModel::OptionsRole).toStringList(),
              QStringList({"04600000000042", "04600000000059", "04600000000066"}));
    EXPECT_EQ(Cell(3, RowsModel::ColGtin, RowsModel::SelectedIndexRole).toInt(), 0);
    EXPECT_EQ(Cell(3, RowsModel::ColGtin, Qt::ToolTipRole).toString(),
              "Найдено несколько GTIN — выберите, какой проставлять");
    // Barcode, GTIN text and name carry the row's tooltip; the size none; the tick box its own.
    EXPECT_EQ(Tip(2, RowsModel::ColName), "поставки: 5 КИЗ");
    EXPECT_EQ(Tip(2, RowsModel::ColGtin), "поставки: 5 КИЗ");
    EXPECT_EQ(Tip(2, RowsModel::ColBarcode), "поставки: 5 КИЗ");
    EXPECT_FALSE(Cell(2, RowsModel::ColSize, Qt::ToolTipRole).isValid());
    EXPECT_EQ(Cell(2, RowsModel::ColCheck, Qt::ToolTipRole).toString(), "Отметить строку в работу");
    // A line without evidence shows no tooltip box at all.
    for (int column : {RowsModel::ColBarcode, RowsModel::ColGtin, RowsModel::ColName})
        EXPECT_FALSE(Cell(0, column, Qt::ToolTipRole).isValid()) << column;

    // The long name fits no column: cut, and the whole line stays one line high.
    EXPECT_EQ(Control<QTableView>("RowsGrid")->rowHeight(2), Control<QTableView>("RowsGrid")->rowHeight(0));
    // No sorting, no selection of lines.
    EXPECT_FALSE(Control<QTableView>("RowsGrid")->isSortingEnabled());
    EXPECT_EQ(Control<QTableView>("RowsGrid")->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(Session().GridRows()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "✓");
    EXPECT_EQ(Control<QTableView>("RowsGrid")->columnWidth(RowsModel::ColCheck), 42);
}

// A big result: the fitted columns are as wide as their widest text, also one far below the lines in
// sight.
TEST_F(RowsGridTest, AFittedColumnHoldsItsWidestTextAnywhere) {
    std::vector<RowSpec> rows;
    for (int i = 0; i < 1500; ++i)
        rows.push_back({std::to_string(2000000000000LL + i), {"046" + std::to_string(10000000000LL + i)}});
    rows[1400].barcode = "200000000000000000001400";
    rows[1420].gtins = {"04600000000011", "04600000000028"};
    rows[1450].size = "Единый размер на все";
    Show(rows);

    QTableView* grid = Control<QTableView>("RowsGrid");
    QStyleOptionViewItem option;
    option.initFrom(grid);
    option.font = grid->font();
    option.fontMetrics = QFontMetrics(grid->font());
    for (const auto& [line, column] :
         {std::pair{1400, int{RowsModel::ColBarcode}}, std::pair{1420, int{RowsModel::ColGtin}},
          std::pair{1450, int{RowsModel::ColSize}}}) {
        SCOPED_TRACE(column);
        const QModelIndex cell = Session().GridRows()->index(line, column);
        EXPECT_GT(grid->columnWidth(column), grid->itemDelegate()->sizeHint(option, cell).width());
    }
}

TEST_F(RowsGridTest, AHighlightedRowHidingTheKeyGtinShowsTheMark) {
    RowsModel& rows = Show(
        {{"2000000000011", {"04600000000011"}}, {"2000000000028", {"04600000000028", "04600000000011"}}});
    GtinRow& other = *rows.At(1);
    other.SetSelected(true);
    other.SetLinkKey("04600000000011");
    Settle();
    EXPECT_TRUE(Cell(1, RowsModel::ColGtin, RowsModel::LinkHiddenRole).toBool());
    EXPECT_EQ(Cell(1, RowsModel::ColGtin).toString(), "04600000000028");
    EXPECT_EQ(Cell(1, RowsModel::ColName, Qt::BackgroundRole).value<QColor>(), QColor(0xCC, 0xE0, 0xFF));
    // The mark is painted in dark yellow at the cell's left.
    const QRect cell = Control<QTableView>("RowsGrid")->visualRect(rows.index(1, RowsModel::ColGtin));
    const QImage shot = Control<QTableView>("RowsGrid")->viewport()->grab(cell).toImage();
    bool yellow = false;
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < shot.height(); ++y)
            yellow |= shot.pixelColor(x, y).red() > shot.pixelColor(x, y).blue() + 60;
    EXPECT_TRUE(yellow);
}

TEST_F(RowsGridTest, TheTickBoxGoesThroughTheWindowAndOnlyOnTheBox) {
    RowSpec open{"2000000000011", {"04600000000011"}, true, /*check*/ false};
    RowSpec inCard{"2000000000028", {"04600000000028"}};
    inCard.gtinInCard = true;
    RowsModel& rows = Show({open, inCard});
    QWidget* viewport = Control<QTableView>("RowsGrid")->viewport();

    QTest::mouseClick(viewport, Qt::LeftButton, {}, CenterOf(0, RowsModel::ColCheck));
    Settle();
    EXPECT_TRUE(rows.At(0)->Check());
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 1");
    EXPECT_TRUE(HmFindCache::Load(cabinet).Rows.at(0)->Check());

    // Beside the box, in the same cell: nothing.
    QTest::mouseClick(
        viewport, Qt::LeftButton, {},
        Control<QTableView>("RowsGrid")->visualRect(rows.index(0, RowsModel::ColCheck)).topLeft() +
            QPoint(2, 2));
    Settle();
    EXPECT_TRUE(rows.At(0)->Check());
    // A row that cannot be ticked has no box to click.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, CenterOf(1, RowsModel::ColCheck));
    Settle();
    EXPECT_FALSE(rows.At(1)->Check());
}

TEST_F(RowsGridTest, ChoosingAnotherGtinWritesTheRowAndItsSavedResult) {
    RowsModel& rows = Show({{"2000000000011", {"04600000000011"}},
                            {"2000000000028", {"04600000000028", "04600000000035", "04600000000042"}}});
    // No choice box exists until the user opens one.
    EXPECT_EQ(Control<QTableView>("RowsGrid")->findChild<QComboBox*>(), nullptr);
    QTest::mouseClick(Control<QTableView>("RowsGrid")->viewport(), Qt::LeftButton, {},
                      CenterOf(1, RowsModel::ColGtin));
    QComboBox* box = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        return (box = Control<QTableView>("RowsGrid")->findChild<QComboBox*>("GtinPick")) != nullptr;
    }));
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), "04600000000028");
    EXPECT_EQ(box->property("class").toString(), "gtinPick");

    const int saves = Session().FindCacheSaves();
    box->setCurrentIndex(2);
    emit box->activated(2);
    box->hidePopup();
    Settle();
    EXPECT_EQ(rows.At(1)->SelectedOption(), rows.At(1)->Options[2]);
    EXPECT_EQ(Cell(1, RowsModel::ColGtin).toString(), "04600000000042");
    EXPECT_EQ(Session().FindCacheSaves(), saves + 1);
    EXPECT_EQ(HmFindCache::Load(cabinet).Rows.at(1)->SelectedOption()->Gtin, "04600000000042");
    ASSERT_TRUE(WaitUntil(
        [&] { return Control<QTableView>("RowsGrid")->findChild<QComboBox*>("GtinPick") == nullptr; }));

    // A choice made by the program moves the box's selection too.
    rows.At(1)->SetSelectedOption(rows.At(1)->Options[1]);
    EXPECT_EQ(Cell(1, RowsModel::ColGtin, RowsModel::SelectedIndexRole).toInt(), 1);
}

TEST_F(RowsGridTest, TabLeavesTheGridAndComesBackWithItsCurrentCellFramed) {
    Show({{"2000000000011", {"04600000000011"}}, {"2000000000028", {"04600000000028"}}});
    Activate();
    QTableView* grid = Control<QTableView>("RowsGrid");
    const QColor frame = grid->palette().color(QPalette::Highlight);
    const auto framed = [&](int line) {
        const QRect cell = grid->visualRect(Session().GridRows()->index(line, RowsModel::ColBarcode));
        return PixelOf(grid->viewport(), cell.topLeft() + QPoint(0, cell.height() / 2)) == frame;
    };

    Button("BtnUpdate")->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_Tab);
    ASSERT_EQ(Focused(), grid);
    PressKey(Qt::Key_Right);
    PressKey(Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex(), Session().GridRows()->index(1, RowsModel::ColBarcode));
    EXPECT_TRUE(framed(1));
    EXPECT_FALSE(framed(0));

    // Every way out of the grid leads to the control beside it, and back in to the same cell.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget* next;
    } ways[] = {
        {Qt::Key_Tab, Qt::NoModifier, Button("BtnAddCab")},
        {Qt::Key_Backtab, Qt::ShiftModifier, Button("BtnUpdate")},
        {Qt::Key_Tab, Qt::ControlModifier, Button("BtnAddCab")},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, Button("BtnUpdate")},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(QKeySequence(way.key | way.modifiers).toString().toStdString());
        PressKey(way.key, way.modifiers);
        EXPECT_EQ(Focused(), way.next);
        EXPECT_FALSE(framed(1));
        grid->setFocus(Qt::TabFocusReason);
        Settle();
        EXPECT_EQ(grid->currentIndex(), Session().GridRows()->index(1, RowsModel::ColBarcode));
        EXPECT_TRUE(framed(1));
    }
    // Home and End stay within.
    PressKey(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex(), Session().GridRows()->index(0, RowsModel::ColCheck));
    EXPECT_EQ(Focused(), grid);
}

TEST_F(RowsGridTest, TheKeyboardOpensTheChoiceAndPicksInIt) {
    RowsModel& rows = Show({{"2000000000011", {"04600000000011"}},
                            {"2000000000028", {"04600000000028", "04600000000035", "04600000000042"}}});
    Activate();
    QTableView* grid = Control<QTableView>("RowsGrid");
    grid->setFocus(Qt::TabFocusReason);
    const auto openList = [&]() -> QComboBox* {
        auto* box = grid->findChild<QComboBox*>("GtinPick");
        return box && WaitUntil([&] { return box->view()->isVisible(); }) ? box : nullptr;
    };
    const auto closed = [&] {
        return WaitUntil([&] { return grid->findChild<QComboBox*>("GtinPick") == nullptr; }) &&
               Focused() == grid;
    };

    // F4 from any cell of the line; arrows move in the list, Enter picks and the grid has the focus again.
    grid->setCurrentIndex(rows.index(1, RowsModel::ColName));
    PressKey(Qt::Key_F4);
    ASSERT_NE(openList(), nullptr);
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(closed());
    EXPECT_EQ(rows.At(1)->SelectedOption(), rows.At(1)->Options[1]);
    EXPECT_EQ(grid->currentIndex(), rows.index(1, RowsModel::ColGtin));

    // Alt+Down opens it too; Esc closes it and keeps the choice.
    PressKey(Qt::Key_Down, Qt::AltModifier);
    ASSERT_NE(openList(), nullptr);
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Escape);
    ASSERT_TRUE(closed());
    EXPECT_EQ(rows.At(1)->SelectedOption(), rows.At(1)->Options[1]);

    // On the GTIN cell Space and F2 open it as well.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_F2}) {
        PressKey(key);
        ASSERT_NE(openList(), nullptr);
        PressKey(Qt::Key_Escape);
        ASSERT_TRUE(closed());
    }
    // A line with one GTIN has nothing to open.
    grid->setCurrentIndex(rows.index(0, RowsModel::ColName));
    PressKey(Qt::Key_F4);
    Settle();
    EXPECT_EQ(grid->findChild<QComboBox*>("GtinPick"), nullptr);
}

TEST_F(RowsGridTest, ScreenReadersReadTheCellsAndTheControls) {
    RowSpec plain{"2000000000011", {"04600000000011"}};
    plain.details = "поставки: 5 КИЗ";
    RowSpec unticked{"2000000000028", {"04600000000028"}, true, /*check*/ false};
    RowSpec inCard{"2000000000035", {"04600000000035"}};
    inCard.gtinInCard = true;
    RowSpec three{"2000000000042", {"04600000000042", "04600000000059", "04600000000066"}};
    RowsModel& rows = Show({plain, unticked, inCard, three});
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(Control<QTableView>("RowsGrid"));
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->tableInterface(), nullptr);
    EXPECT_EQ(grid->role(), QAccessible::Table);
    const auto cell = [&](int line, int column) { return grid->tableInterface()->cellAt(line, column); };

    // Tick boxes are check boxes, ticked or not; a line without one has a plain, uncheckable cell.
    const struct {
        int line;
        QAccessible::Role role;
        bool checkable, checked;
    } ticks[] = {
        {0, QAccessible::CheckBox, true, true},
        {1, QAccessible::CheckBox, true, false},
        {2, QAccessible::Cell, false, false},
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.line);
        QAccessibleInterface* tick = cell(t.line, RowsModel::ColCheck);
        ASSERT_NE(tick, nullptr);
        EXPECT_EQ(tick->role(), t.role);
        EXPECT_EQ(bool(tick->state().checkable), t.checkable);
        EXPECT_EQ(bool(tick->state().checked), t.checked);
        EXPECT_EQ(tick->actionInterface() != nullptr, t.checkable);
    }
    EXPECT_EQ(cell(1, RowsModel::ColCheck)->actionInterface()->actionNames(),
              QStringList({QAccessibleActionInterface::toggleAction()}));
    // Its toggle is a click on the box: the window ticks the line.
    cell(1, RowsModel::ColCheck)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    Settle();
    EXPECT_TRUE(rows.At(1)->Check());
    EXPECT_TRUE(cell(1, RowsModel::ColCheck)->state().checked);

    // Text cells say their text and offer nothing; what the line's colour means and its evidence are
    // every cell's description.
    QAccessibleInterface* barcode = cell(0, RowsModel::ColBarcode);
    EXPECT_EQ(barcode->text(QAccessible::Name), "2000000000011");
    EXPECT_EQ(barcode->role(), QAccessible::Cell);
    EXPECT_EQ(barcode->actionInterface(), nullptr);
    EXPECT_FALSE(barcode->state().checkable);
    for (int column = 0; column < RowsModel::ColumnCount; ++column)
        EXPECT_EQ(cell(0, column)->text(QAccessible::Description),
                  "подтверждён — проставляется\nпоставки: 5 КИЗ")
            << column;
    ASSERT_NE(barcode->tableCellInterface(), nullptr);
    EXPECT_EQ(barcode->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name), "Баркод");
    EXPECT_EQ(grid->childAt(barcode->rect().center().x(), barcode->rect().center().y()), barcode);

    // A GTIN with a choice says so and how many, and opens its list.
    QAccessibleInterface* choice = cell(3, RowsModel::ColGtin);
    EXPECT_EQ(choice->text(QAccessible::Name), "04600000000042 — выбор из 3 GTIN");
    EXPECT_TRUE(choice->state().hasPopup);
    ASSERT_NE(choice->actionInterface(), nullptr);
    choice->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(WaitUntil(
        [&] { return Control<QTableView>("RowsGrid")->findChild<QComboBox*>("GtinPick") != nullptr; }));
    Control<QTableView>("RowsGrid")->findChild<QComboBox*>("GtinPick")->hidePopup();
    Settle();

    // The grid's focus is its current cell; every status report is the status bar's name.
    Activate();
    Control<QTableView>("RowsGrid")->setFocus(Qt::TabFocusReason);
    Control<QTableView>("RowsGrid")->setCurrentIndex(rows.index(2, RowsModel::ColBarcode));
    ASSERT_NE(grid->focusChild(), nullptr);
    EXPECT_EQ(grid->focusChild()->text(QAccessible::Name), "2000000000035");
    EXPECT_TRUE(grid->focusChild()->state().focused);
    window->Status("Ошибка поиска: нет связи", false);
    Settle();
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(Control<QFrame>("StatusBar"));
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    EXPECT_EQ(status->text(QAccessible::Name), "Ошибка поиска: нет связи");

    // Lines replaced while no reader listens (the view then sends no news of them): the cells read the
    // new lines.
    rows.Clear();
    rows.Append({MakeRow({"2000000000097", {"04600000000097"}})});
    EXPECT_EQ(cell(0, RowsModel::ColBarcode)->text(QAccessible::Name), "2000000000097");
    EXPECT_EQ(cell(3, RowsModel::ColBarcode), nullptr);

    // The two buttons "Добавить" read alike; their descriptions tell them apart.
    QAccessibleInterface* addCab = QAccessible::queryAccessibleInterface(Button("BtnAddCab"));
    QAccessibleInterface* add = QAccessible::queryAccessibleInterface(Button("BtnAdd"));
    EXPECT_EQ(addCab->text(QAccessible::Name), add->text(QAccessible::Name));
    EXPECT_FALSE(add->text(QAccessible::Description).isEmpty());
    EXPECT_NE(addCab->text(QAccessible::Description), add->text(QAccessible::Description));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Button("BtnFind"))->text(QAccessible::Name), "Найти");
}

}  // namespace
}  // namespace hm::test
