// The window as a screen reader meets it: what each line and control is called, the events a reader
// hears when ticks, highlights and the focus change and when a command fails or ends, and where the
// focus goes. The events are heard as the toolkit's bridge to assistive technology is given them; the
// tests run with no reader active, where the toolkit drops them, so a listener hears them on the way.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <optional>
#include <vector>

#include "WindowFixture.h"
#include "ui/accessibility/Accessibility.h"
#include "ui/dialogs/CabinetDialog.h"
#include "ui/dialogs/ConfirmDialog.h"
#include "ui/dialogs/GtinCheckDialog.h"
#include "ui/grid/RowsView.h"

namespace hm::test {
namespace {

constexpr const char* G1 = "04600000000011";
constexpr const char* G2 = "04600000000028";
constexpr const char* G4 = "04600000000042";
constexpr const char* G5 = "04600000000059";

// One event as a bridge receives it, with what its source said at that moment.
struct Heard {
    QAccessible::Event type = QAccessible::InvalidEvent;
    QObject* object = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QAccessible::State state;
    QAccessible::State changed;  // of a state change
    int row = -1;                // of a grid cell
    int column = -1;
    QAccessibleTableModelChangeEvent::ModelChangeType tableChange{};
};

class Listener {
public:
    Listener() {
        current_ = this;
        previous_ = ui::ListenToEvents(&Listener::Hear);
    }
    ~Listener() {
        ui::ListenToEvents(previous_);
        current_ = nullptr;
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::vector<Heard> heard;

    std::vector<Heard> Of(QAccessible::Event type) const {
        std::vector<Heard> found;
        std::copy_if(heard.begin(), heard.end(), std::back_inserter(found),
                     [type](const Heard& h) { return h.type == type; });
        return found;
    }
    std::optional<Heard> LastFocus() const {
        const std::vector<Heard> focus = Of(QAccessible::Focus);
        return focus.empty() ? std::nullopt : std::optional<Heard>(focus.back());
    }

private:
    static void Hear(QAccessibleEvent* event) {
        if (current_) current_->Record(event);
        // A listener set before this one still hears everything.
        if (previous_) previous_(event);
    }

    void Record(QAccessibleEvent* event) {
        const QAccessible::Event type = event->type();
        Heard h;
        h.type = type;
        h.object = event->object();
        // A hidden or destroyed object may be on its way out: nothing is asked of it.
        if (type == QAccessible::ObjectHide) {
            heard.push_back(h);
            return;
        }
        static constexpr QAccessible::Event kHeard[] = {
            QAccessible::Focus,           QAccessible::StateChanged,      QAccessible::SelectionAdd,
            QAccessible::SelectionRemove, QAccessible::ObjectShow,        QAccessible::TableModelChanged,
            QAccessible::NameChanged,     QAccessible::DescriptionChanged};
        if (std::find(std::begin(kHeard), std::end(kHeard), type) == std::end(kHeard)) return;
        if (type == QAccessible::TableModelChanged) {
            h.tableChange = static_cast<QAccessibleTableModelChangeEvent*>(event)->modelChangeType();
            heard.push_back(h);
            return;
        }
        QAccessibleInterface* source = event->accessibleInterface();
        if (!source) return;
        h.role = source->role();
        h.name = source->text(QAccessible::Name);
        h.state = source->state();
        if (type == QAccessible::StateChanged)
            h.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        if (QAccessibleTableCellInterface* cell = source->tableCellInterface()) {
            h.row = cell->rowIndex();
            h.column = cell->columnIndex();
        }
        heard.push_back(h);
    }

    static inline Listener* current_ = nullptr;
    static inline ui::EventListener previous_ = nullptr;
};

class AccessibilityTest : public GridTest {
protected:
    void TearDown() override {
        listener.reset();
        GridTest::TearDown();
    }
    void Listen() { listener.emplace(); }

    QAccessibleInterface* Grid() const {
        return QAccessible::queryAccessibleInterface(Control<QTableView>("RowsGrid"));
    }
    QAccessibleInterface* Cell(int line, int column) const {
        return Grid()->tableInterface()->cellAt(line, column);
    }
    // The texts a notification said, in order.
    std::vector<QString> Announced() const {
        std::vector<QString> said;
        for (const Heard& h : listener->Of(QAccessible::ObjectShow))
            if (h.role == QAccessible::Notification) said.push_back(h.name);
        return said;
    }
    // The objects of a window's accessible tree, as a reader walks it, that say they have the focus.
    static int FocusedObjects(QAccessibleInterface* iface) {
        int focused = iface->state().focused ? 1 : 0;
        for (int i = 0; i < iface->childCount(); ++i)
            if (QAccessibleInterface* child = iface->child(i)) focused += FocusedObjects(child);
        return focused;
    }
    int FocusedObjects() const { return FocusedObjects(QAccessible::queryAccessibleInterface(window.get())); }

    std::optional<Listener> listener;
};

TEST_F(AccessibilityTest, EveryLineIsNamedAndSaysWhatItsColourMeans) {
    RowSpec plain{"2000000000011", {G1}};
    RowSpec several{"2000000000028", {G2, G5}};
    RowSpec inCard{"2000000000035", {G4}};
    inCard.gtinInCard = true;
    RowSpec none{"2000000000042", {}, /*valid*/ false, /*check*/ false};
    none.confirmations = 0;
    RowSpec weak{"2000000000059", {"04600000000073"}, /*valid*/ false, /*check*/ false};
    weak.confirmations = 1;
    RowSpec shared{"2000000000066", {G5}};
    RowsModel& rows = Show({plain, several, inCard, none, weak, shared});
    QAccessibleTableInterface* table = Grid()->tableInterface();

    const struct {
        int line;
        const char* header;
        const char* meaning;
        bool tickBox;
    } lines[] = {
        {0, "2000000000011, GTIN 04600000000011", "подтверждён — проставляется", true},
        {1, "2000000000028, GTIN 04600000000028",
         "проверьте: несколько GTIN — выберите в списке; один GTIN на несколько ШК — проверьте", true},
        {2, "2000000000035, GTIN 04600000000042", "GTIN уже стоит в карточке — не трогаем", false},
        {3, "2000000000042", "GTIN не найден", false},
        {4, "2000000000059, GTIN 04600000000073", "проверьте: мало подтверждений", true},
        {5, "2000000000066, GTIN 04600000000059", "один GTIN на несколько ШК — проверьте", true},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        // A line header per line, named after the line; each cell points to it.
        const QList<QAccessibleInterface*> headers =
            Cell(l.line, RowsModel::ColName)->tableCellInterface()->rowHeaderCells();
        ASSERT_EQ(headers.size(), 1);
        EXPECT_EQ(headers[0]->role(), QAccessible::RowHeader);
        EXPECT_EQ(headers[0]->text(QAccessible::Name), l.header);
        EXPECT_EQ(table->rowDescription(l.line), l.meaning);
        for (int column = 0; column < RowsModel::ColumnCount; ++column)
            EXPECT_TRUE(Cell(l.line, column)->text(QAccessible::Description).startsWith(l.meaning)) << column;
        // The tick box says which line it takes into work, and it can be changed.
        QAccessibleInterface* tick = Cell(l.line, RowsModel::ColCheck);
        if (l.tickBox) {
            EXPECT_EQ(tick->text(QAccessible::Name), QStringLiteral("Отметить строку в работу: ") + l.header);
            EXPECT_FALSE(tick->state().readOnly);
        }
        EXPECT_TRUE(Cell(l.line, RowsModel::ColBarcode)->state().readOnly);
    }
    // The evidence follows the meaning.
    EXPECT_EQ(Cell(5, RowsModel::ColSize)->text(QAccessible::Description),
              QStringLiteral("один GTIN на несколько ШК — проверьте\n") +
                  QString::fromStdString(rows.At(5)->Tip()));

    // A highlight, and the ⚠ of a line that holds the GTIN only in its list, are read too.
    rows.At(1)->SetSelected(true);
    rows.At(1)->SetLinkKey(G5);
    Settle();
    EXPECT_EQ(table->rowDescription(1),
              QStringLiteral("проверьте: несколько GTIN — выберите в списке; один GTIN на несколько ШК — "
                             "проверьте; подсвечена: тот же GTIN, что в нажатой строке; ⚠ ") +
                  QString::fromUtf8(GtinRow::kLinkHiddenTip.data(),
                                    static_cast<qsizetype>(GtinRow::kLinkHiddenTip.size())));
    EXPECT_TRUE(Cell(1, RowsModel::ColName)->state().selected);
    EXPECT_EQ(table->selectedRows(), QList<int>({1}));
}

TEST_F(AccessibilityTest, EveryChangedTickAndHighlightIsAStateChange) {
    RowSpec a{"2000000000011", {G1}, true, /*check*/ false};
    RowSpec b{"2000000000028", {G2}, true, /*check*/ false};
    RowSpec c{"2000000000035", {G4}, true, /*check*/ true};
    RowSpec choice{"2000000000042", {G5, "04600000000066"}, true, /*check*/ false};
    RowsModel& rows = Show({a, b, c, choice});
    Activate();
    Listen();
    Control<QTableView>("RowsGrid")->setFocus(Qt::TabFocusReason);
    Control<QTableView>("RowsGrid")->setCurrentIndex(rows.index(0, RowsModel::ColCheck));
    Settle();
    const auto ticks = [&] {
        std::vector<std::pair<int, bool>> changes;
        for (const Heard& h : listener->Of(QAccessible::StateChanged))
            if (h.changed.checked) {
                EXPECT_EQ(h.role, QAccessible::CheckBox);
                EXPECT_EQ(h.column, RowsModel::ColCheck);
                changes.emplace_back(h.row, bool(h.state.checked));
            }
        listener->heard.clear();
        return changes;
    };
    using Changes = std::vector<std::pair<int, bool>>;

    // Space on the box: its one cell.
    PressKey(Qt::Key_Space);
    EXPECT_EQ(ticks(), Changes({{0, true}}));
    // "Отметить все": only the lines it changed.
    Click(Button("BtnAll"));
    Settle();
    EXPECT_EQ(ticks(), Changes({{1, true}}));
    Click(Button("BtnNone"));
    Settle();
    EXPECT_EQ(ticks(), Changes({{0, false}, {1, false}, {2, false}}));

    // Another GTIN chosen: the line's tick box and header are named anew, so a reader that keeps names
    // hears the new one.
    listener->heard.clear();
    rows.setData(rows.index(3, RowsModel::ColGtin), 1, Qt::EditRole);
    Settle();
    QStringList renamed;
    for (const Heard& h : listener->Of(QAccessible::NameChanged))
        renamed << h.name;
    EXPECT_TRUE(renamed.contains("Отметить строку в работу: 2000000000042, GTIN 04600000000066"));
    EXPECT_TRUE(renamed.contains("2000000000042, GTIN 04600000000066"));

    // "Применить" in the check dialog ticks its line.
    Control<QTableView>("RowsGrid")->setFocus(Qt::TabFocusReason);
    Control<QTableView>("RowsGrid")->setCurrentIndex(rows.index(3, RowsModel::ColCheck));
    PressKey(Qt::Key_Space);
    auto* dialog = WaitForDialog<GtinCheckDialog>();
    ASSERT_NE(dialog, nullptr);
    Click(ControlOf<QPushButton>(dialog, "BtnApply"));
    ASSERT_TRUE(WaitUntil([&] { return rows.At(3)->Check(); }));
    Settle();
    EXPECT_EQ(ticks(), Changes({{3, true}}));

    // Enter highlights the lines of the GTIN: each highlighted line's cell in the keyboard's column is
    // selected; Enter again takes it back.
    Activate();
    ASSERT_EQ(Focused(), Control<QTableView>("RowsGrid"));
    Control<QTableView>("RowsGrid")->setCurrentIndex(rows.index(0, RowsModel::ColName));
    PressKey(Qt::Key_Return);
    const std::vector<Heard> added = listener->Of(QAccessible::SelectionAdd);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].row, 0);
    EXPECT_EQ(added[0].column, RowsModel::ColName);
    EXPECT_TRUE(added[0].state.selected);
    EXPECT_TRUE(listener->Of(QAccessible::SelectionRemove).empty());
    PressKey(Qt::Key_Return);
    const std::vector<Heard> removed = listener->Of(QAccessible::SelectionRemove);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].row, 0);
    EXPECT_FALSE(removed[0].state.selected);
}

// Thousands of lines ticked at once are one change of the whole table, not thousands of events; the
// line the keyboard is on still says its own.
TEST_F(AccessibilityTest, ABulkTickIsOneChangeOfTheTable) {
    std::vector<RowSpec> specs;
    for (int i = 0; i < 300; ++i) {
        const std::string digits = std::to_string(100000 + i);
        specs.push_back({"2000000" + digits, {"0460000" + digits + "0"}, true, /*check*/ false});
    }
    RowsModel& rows = Show(specs);
    Activate();
    Listen();
    Control<QTableView>("RowsGrid")->setFocus(Qt::TabFocusReason);
    Control<QTableView>("RowsGrid")->setCurrentIndex(rows.index(7, RowsModel::ColBarcode));
    Settle();
    listener->heard.clear();
    Click(Button("BtnAll"));
    Settle();
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 300");
    int resets = 0;
    for (const Heard& h : listener->Of(QAccessible::TableModelChanged))
        resets += h.tableChange == QAccessibleTableModelChangeEvent::ModelReset ? 1 : 0;
    EXPECT_EQ(resets, 1);
    const std::vector<Heard> states = listener->Of(QAccessible::StateChanged);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].row, 7);
    EXPECT_TRUE(states[0].state.checked);
}

// A failure and the end of a command are said where the focus is, without moving it; progress is not.
TEST_F(AccessibilityTest, OutcomesAreSaidWithoutMovingTheFocus) {
    Show({{"2000000000011", {G1}}});
    standIn.Enqueue("POST", kCards, StandInAnswer::Status(401, "unauthorized"));
    Activate();
    Listen();
    Button("BtnFind")->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }));
    Settle();
    EXPECT_EQ(Announced(), std::vector<QString>({"Ошибка поиска: Токен WB неверный или истёк (401)."}));
    EXPECT_EQ(Focused(), Button("BtnFind"));
    Button("BtnAll")->setFocus(Qt::TabFocusReason);

    // The same failure again is said again; a success too; a progress text stays quiet.
    listener->heard.clear();
    window->Status("Ошибка поиска: Токен WB неверный или истёк (401).", false);
    window->Status("Ищу GTIN: читаю карточки и три источника…");
    window->Status("Сбор завершён.", true);
    Settle();
    EXPECT_EQ(Announced(),
              std::vector<QString>({"Ошибка поиска: Токен WB неверный или истёк (401).", "Сбор завершён."}));
    EXPECT_EQ(Focused(), Button("BtnAll"));
    EXPECT_TRUE(listener->Of(QAccessible::Focus).empty());
}

TEST_F(AccessibilityTest, TheCabinetDialogsHintIsSaidAndACorrectionClearsIt) {
    OpenWindow();
    Activate();
    Listen();
    Click(Button("BtnAddCab"));
    auto* dialog = WaitForDialog<CabinetDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Focused() == ControlOf<QLineEdit>(dialog, "NameBox"); }));
    auto* alert = dialog->findChild<ui::Announcement*>();
    ASSERT_NE(alert, nullptr);

    QTest::keyClick(ControlOf<QLineEdit>(dialog, "NameBox"), Qt::Key_Return);
    Settle();
    EXPECT_EQ(Announced(), std::vector<QString>({"Вставьте токен WB."}));
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(Focused(), ControlOf<QLineEdit>(dialog, "NameBox"));

    // What the user types next answers it: the hint goes, and so does the alert.
    TypeText(ControlOf<QLineEdit>(dialog, "TokenBox"), "tok-secret-9");
    Settle();
    EXPECT_EQ(ControlOf<QLabel>(dialog, "Hint")->text(), "");
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(alert)->text(QAccessible::Name).isEmpty());
    bool hidden = false;
    for (const Heard& h : listener->heard) {
        hidden |= h.type == QAccessible::ObjectHide && h.object == alert;
        // The token itself is never said.
        EXPECT_FALSE(h.name.contains("secret"));
    }
    EXPECT_TRUE(hidden);
    dialog->reject();
}

TEST_F(AccessibilityTest, OneObjectHasTheFocusAndTheGridsIsItsCurrentCell) {
    RowsModel& rows = Show({{"2000000000011", {G1}}, {"2000000000028", {G2, G5}, true, /*check*/ false}});
    Activate();
    Listen();
    QTableView* grid = Control<QTableView>("RowsGrid");
    Button("BtnFind")->setFocus(Qt::TabFocusReason);
    grid->setCurrentIndex(rows.index(1, RowsModel::ColBarcode));
    Settle();
    EXPECT_EQ(FocusedObjects(), 1);
    EXPECT_FALSE(Cell(1, RowsModel::ColBarcode)->state().focused);

    // Into the grid by Tab: the last focus event is its current cell, which alone is focused.
    Button("BtnUpdate")->setFocus(Qt::TabFocusReason);
    listener->heard.clear();
    PressKey(Qt::Key_Tab);
    ASSERT_EQ(Focused(), grid);
    std::optional<Heard> focus = listener->LastFocus();
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->row, 1);
    EXPECT_EQ(focus->column, RowsModel::ColBarcode);
    EXPECT_EQ(focus->name, "2000000000028");
    EXPECT_TRUE(focus->state.focused);
    EXPECT_EQ(FocusedObjects(), 1);
    EXPECT_FALSE(Grid()->state().focused);

    // Back from the check dialog: the cell again, not the table.
    grid->setCurrentIndex(rows.index(1, RowsModel::ColCheck));
    PressKey(Qt::Key_Space);
    auto* dialog = WaitForDialog<GtinCheckDialog>();
    ASSERT_NE(dialog, nullptr);
    // The dialog has it now, and nothing of the window says otherwise.
    EXPECT_EQ(FocusedObjects(), 0);
    EXPECT_EQ(FocusedObjects(QAccessible::queryAccessibleInterface(dialog)), 1);
    listener->heard.clear();
    Click(ControlOf<QPushButton>(dialog, "BtnCancel"));
    Activate();
    ASSERT_EQ(Focused(), grid);
    focus = listener->LastFocus();
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->row, 1);
    EXPECT_EQ(focus->column, RowsModel::ColCheck);
    EXPECT_EQ(focus->role, QAccessible::CheckBox);
    EXPECT_EQ(FocusedObjects(), 1);
}

TEST_F(AccessibilityTest, TheFocusGoesBackWhereTheCommandCameFrom) {
    // "Обновить" by Enter, declined: the focus is on the button again once it is enabled.
    Show({{"2000000000011", {G1}}});
    standIn.Enqueue("GET", "/Hollowmere/latest.json",
                    StandInAnswer::Json(R"({"version":"2.0.1","url":"http://127.0.0.1:1/x","md5":"00"})"));
    Activate();
    Button("BtnUpdate")->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_Return);
    auto* question = WaitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    Click(ControlOf<QPushButton>(question, "BtnNo"));
    ASSERT_TRUE(WaitUntil([&] { return Button("BtnUpdate")->isEnabled(); }));
    Activate();
    EXPECT_EQ(Focused(), Button("BtnUpdate"));

    // While Find runs the empty grid has the focus, and shows it by a frame.
    standIn.Enqueue("POST", kCards, StandInAnswer::Held(401, "unauthorized"));
    Button("BtnFind")->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(standIn.WaitForRequests(2));
    Settle();
    ASSERT_EQ(Focused(), Control<QTableView>("RowsGrid"));
    EXPECT_EQ(Session().GridRows()->size(), 0);
    const QColor frame = Control<QTableView>("RowsGrid")->palette().color(QPalette::Highlight);
    QWidget* viewport = Control<QTableView>("RowsGrid")->viewport();
    EXPECT_EQ(PixelOf(viewport, QPoint(0, viewport->height() / 2)), frame);
    EXPECT_EQ(PixelOf(viewport, QPoint(viewport->width() / 2, 0)), frame);
    standIn.ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }));
    Settle();
    EXPECT_EQ(Focused(), Button("BtnFind"));
    EXPECT_NE(PixelOf(viewport, QPoint(0, viewport->height() / 2)), frame);

    // Collect's button comes back on apart from Find's and Add's, and its focus with it.
    standIn.Enqueue("GET", "/api/v3/orders", StandInAnswer::Status(401, "unauthorized"));
    Button("BtnCollect")->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return StatusText().startsWith("Ошибка сбора"); }));
    EXPECT_EQ(Focused(), Button("BtnCollect"));

    // A cabinet's new name is saved off the UI thread: the cabinet row's focus waits in the grid too.
    Button("BtnEditCab")->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_Return);
    auto* edit = WaitForDialog<CabinetDialog>();
    ASSERT_NE(edit, nullptr);
    ControlOf<QLineEdit>(edit, "NameBox")->setText(QStringLiteral("Рондиса Опт"));
    Click(ControlOf<QPushButton>(edit, "BtnSave"));
    ASSERT_TRUE(WaitUntil([&] { return StatusText() == "Кабинет «Рондиса Опт» сохранён."; }));
    Activate();
    EXPECT_EQ(Focused(), Button("BtnEditCab"));

    // The last cabinet deleted: only "Добавить" of the cabinet row has something to do.
    Button("BtnDelCab")->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_Return);
    auto* del = WaitForDialog<ConfirmDialog>();
    ASSERT_NE(del, nullptr);
    Click(ControlOf<QPushButton>(del, "BtnYes"));
    ASSERT_TRUE(WaitUntil([&] { return Session().Cabinets().empty(); }));
    Activate();
    EXPECT_EQ(Focused(), Button("BtnAddCab"));
}

TEST_F(AccessibilityTest, EveryControlHasANameAndTheWindowIsAWindow) {
    RowsModel& rows = Show({{"2000000000011", {G1, G2}}});
    Activate();
    const auto labelledBy = [](QWidget* w) {
        QStringList labels;
        for (const auto& [label, relation] :
             QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        return labels;
    };
    EXPECT_EQ(labelledBy(Control<QComboBox>("CabBox")), QStringList({"Кабинет:"}));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window.get())->role(), QAccessible::Window);

    // The grid's choice box says whose GTIN it chooses; the check dialog's is labelled by its caption.
    Control<QTableView>("RowsGrid")->setFocus(Qt::TabFocusReason);
    Control<QTableView>("RowsGrid")->setCurrentIndex(rows.index(0, RowsModel::ColName));
    PressKey(Qt::Key_F4);
    QComboBox* pick = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        return (pick = Control<QTableView>("RowsGrid")->findChild<QComboBox*>("GtinPick")) != nullptr;
    }));
    EXPECT_EQ(labelledBy(pick), QStringList({"GTIN строки 2000000000011, GTIN 04600000000011"}));
    PressKey(Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil(
        [&] { return Control<QTableView>("RowsGrid")->findChild<QComboBox*>("GtinPick") == nullptr; }));
    Control<QTableView>("RowsGrid")->setCurrentIndex(rows.index(0, RowsModel::ColCheck));
    PressKey(Qt::Key_Space);
    auto* check = WaitForDialog<GtinCheckDialog>();
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(labelledBy(ControlOf<QComboBox>(check, "OptBox")), QStringList({"GTIN для простановки:"}));
    check->reject();
    Activate();

    // The token picture: a named, focusable picture that Home and End scroll.
    Click(Button("BtnAddCab"));
    auto* dialog = WaitForDialog<CabinetDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    auto* picture = dialog->findChild<QScrollArea*>("TokenPicture");
    ASSERT_NE(picture, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(picture);
    EXPECT_EQ(iface->role(), QAccessible::Graphic);
    EXPECT_EQ(iface->text(QAccessible::Name), "Как создать токен WB");
    EXPECT_TRUE(iface->state().focusable);
    ControlOf<QLineEdit>(dialog, "TokenBox")->setFocus(Qt::TabFocusReason);
    Settle();
    PressKey(Qt::Key_Tab);
    ASSERT_EQ(Focused(), picture);
    QScrollBar* bar = picture->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    PressKey(Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    PressKey(Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    dialog->reject();
}

// What the grid and the status bar read as comes with their type, whatever they are called.
TEST_F(AccessibilityTest, TheGridAndTheStatusBarAreKnownByTheirType) {
    ui::InstallAccessibility();
    RowsModel model;
    ui::RowsView view;
    view.setObjectName("AnyName");
    view.setModel(&model);
    ui::StatusFrame bar;
    bar.setObjectName("AnyOtherName");
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::Table);
    EXPECT_NE(grid->tableInterface(), nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&bar)->role(), QAccessible::StatusBar);
}

// The line's description (up to some hundreds of characters) is read as the focus comes to a line, not
// again with each move along it; a cell of another line still has it. The cell the reader is on gets no
// name or description change from a change of its line: Qt 6.4's bridge puts the object where the new
// text belongs, and Orca fails on it. It is told before the cell takes the focus instead.
TEST_F(AccessibilityTest, ALinesDescriptionIsReadAsTheFocusComesToTheLine) {
    RowsModel& rows = Show({{"2000000000011", {G1}}, {"2000000000028", {G2, G5}}});
    const auto described = [&](int line, int column) {
        return !Cell(line, column)->text(QAccessible::Description).isEmpty();
    };
    Activate();
    auto* grid = Control<QTableView>("RowsGrid");
    grid->setFocus(Qt::TabFocusReason);
    grid->setCurrentIndex(rows.index(0, RowsModel::ColCheck));
    Settle();
    EXPECT_TRUE(described(0, RowsModel::ColCheck));

    Listen();
    grid->setCurrentIndex(rows.index(0, RowsModel::ColBarcode));
    EXPECT_FALSE(described(0, RowsModel::ColBarcode));
    EXPECT_FALSE(described(0, RowsModel::ColCheck));
    EXPECT_TRUE(described(1, RowsModel::ColBarcode));
    grid->setCurrentIndex(rows.index(1, RowsModel::ColGtin));
    EXPECT_TRUE(described(1, RowsModel::ColGtin));
    // The new cell's description change is told as it becomes current (the toolkit's focus event follows
    // it), while the reader is still on the cell before.
    const auto at = [&](QAccessible::Event type, int line, int column) {
        const auto found = std::find_if(listener->heard.begin(), listener->heard.end(), [&](const Heard& h) {
            return h.type == type && h.row == line && h.column == column;
        });
        return found == listener->heard.end() ? -1 : static_cast<int>(found - listener->heard.begin());
    };
    EXPECT_GE(at(QAccessible::DescriptionChanged, 1, RowsModel::ColGtin), 0);

    // The line the reader is on changes: its other cells are told, the reader's own cell is not.
    listener->heard.clear();
    rows.At(1)->SetLinkKey(G5);
    Settle();
    EXPECT_GE(at(QAccessible::DescriptionChanged, 1, RowsModel::ColName), 0);
    EXPECT_GE(at(QAccessible::NameChanged, 1, RowsModel::ColCheck), 0);
    EXPECT_EQ(at(QAccessible::DescriptionChanged, 1, RowsModel::ColGtin), -1);
    EXPECT_EQ(at(QAccessible::NameChanged, 1, RowsModel::ColGtin), -1);

    // Away from the grid every cell is described again.
    Button("BtnFind")->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(described(1, RowsModel::ColName));
    EXPECT_TRUE(described(0, RowsModel::ColBarcode));
}

// A reader that reads what the status bar holds hears its message once: as the frame's name. The label
// that shows it is not among the frame's parts, and the announcement, which draws nothing, has no extent.
TEST_F(AccessibilityTest, TheStatusBarHoldsItsMessageOnce) {
    Show({{"2000000000011", {G1}}});
    window->Status("Сбор завершён.", true);
    Settle();
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Control<QFrame>("StatusBar"));
    ASSERT_EQ(bar->text(QAccessible::Name), "Сбор завершён.");
    int notices = 0;
    for (int i = 0; i < bar->childCount(); ++i) {
        QAccessibleInterface* part = bar->child(i);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(bar->indexOfChild(part), i);
        EXPECT_NE(part->object(), Control<QLabel>("StatusText"));
        if (part->role() == QAccessible::Notification) {
            ++notices;
            EXPECT_EQ(part->text(QAccessible::Name), "Сбор завершён.");
            EXPECT_TRUE(part->rect().isEmpty());
        }
    }
    EXPECT_EQ(notices, 1);
    // The label is still the window's, shown and read where a reader meets it by itself.
    EXPECT_EQ(Control<QLabel>("StatusText")->text(), "Сбор завершён.");
}

// A dialog whose hint grows stays on its screen, also where it lies low on it.
TEST_F(AccessibilityTest, TheCabinetDialogStaysOnTheScreenAsItsHintGrows) {
    OpenWindow();
    Click(Button("BtnAddCab"));
    auto* dialog = WaitForDialog<CabinetDialog>();
    ASSERT_NE(dialog, nullptr);
    const QRect available = dialog->screen()->availableGeometry();
    dialog->move(dialog->x(), available.bottom() - dialog->frameGeometry().height() + 1);
    Settle();
    ASSERT_TRUE(available.contains(dialog->frameGeometry()));
    const int height = dialog->height();
    dialog->Fail(
        QString("WB не подтвердил токен. Проверьте, что он скопирован целиком и не истёк. ").repeated(4));
    Settle();
    EXPECT_GT(dialog->height(), height);
    EXPECT_TRUE(available.contains(dialog->frameGeometry()));
    dialog->reject();
}

// The cabinet box is read by the cabinet it shows: a reader that asks for the box's text gets the
// chosen cabinet, and a change of the choice from the keyboard is said without moving the focus.
TEST_F(AccessibilityTest, TheCabinetBoxSaysTheChosenCabinet) {
    StoreCabinets({cabinet, Cabinet("Ромашка", "token-b")});
    OpenWindow();
    Activate();
    auto* box = Control<QComboBox>("CabBox");
    ASSERT_EQ(box->count(), 2);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(box)->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), box->currentText());
    int start = -1, end = -1;
    text->attributes(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, text->characterCount()));

    box->setFocus(Qt::TabFocusReason);
    Listen();
    const QString other = box->itemText(1 - box->currentIndex());
    PressKey(box->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
    Settle();
    ASSERT_EQ(box->currentText(), other);
    EXPECT_EQ(text->text(0, text->characterCount()), other);
    ASSERT_FALSE(Announced().empty());
    EXPECT_EQ(Announced().front(), other);
    EXPECT_EQ(Focused(), box);
}

// A line edit's text is one run of attributes from its start to its end, asked at any offset: a reader
// that joins the runs reads the text whole.
TEST_F(AccessibilityTest, ABoxsTextIsOneRunOfAttributes) {
    cabinet.Name = "Ромашка";
    StoreCabinets({cabinet});
    OpenWindow();
    Click(Button("BtnEditCab"));
    auto* dialog = WaitForDialog<CabinetDialog>();
    ASSERT_NE(dialog, nullptr);
    for (QLineEdit* box :
         {ControlOf<QLineEdit>(dialog, "NameBox"), ControlOf<QLineEdit>(dialog, "TokenBox")}) {
        SCOPED_TRACE(box->objectName().toStdString());
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(box)->textInterface();
        ASSERT_NE(text, nullptr);
        const int count = text->characterCount();
        ASSERT_GT(count, 0);
        for (const int offset : {0, count / 2, count - 1}) {
            int start = -1, end = -1;
            text->attributes(offset, &start, &end);
            EXPECT_EQ(std::pair(start, end), std::pair(0, count)) << offset;
        }
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(ControlOf<QLineEdit>(dialog, "NameBox"))
                  ->textInterface()
                  ->text(0, 7),
              "Ромашка");
    dialog->reject();
}

// A box's placeholder is read only while the box is empty; a filled token box says that it holds a
// token, as its text is never read.
TEST_F(AccessibilityTest, APlaceholderIsReadOnlyForAnEmptyBox) {
    OpenWindow();
    Click(Button("BtnEditCab"));
    auto* dialog = WaitForDialog<CabinetDialog>();
    ASSERT_NE(dialog, nullptr);
    const auto described = [](QLineEdit* box) {
        return QAccessible::queryAccessibleInterface(box)->text(QAccessible::Description);
    };
    const struct {
        QLineEdit* box;
        const char* filled;
        const char* empty;
    } cases[] = {
        {ControlOf<QLineEdit>(dialog, "NameBox"), "", "например, Рондиса"},
        {ControlOf<QLineEdit>(dialog, "TokenBox"), "токен введён", "вставьте токен целиком"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString());
        ASSERT_FALSE(c.box->text().isEmpty());
        EXPECT_EQ(described(c.box), QString::fromUtf8(c.filled));
        c.box->clear();
        EXPECT_EQ(described(c.box), QString::fromUtf8(c.empty));
    }
    dialog->reject();
}

}  // namespace
}  // namespace hm::test
