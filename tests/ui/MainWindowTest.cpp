// The main window's start state, its status bar and tick counter, and the saves of the find result.
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WindowFixture.h"
#include "matching/Codeweave.h"
#include "matching/HmFindCache.h"
#include "storage/HmStore.h"
#include "ui/commands/Async.h"
#include "ui/dialogs/CabinetDialog.h"
#include "ui/grid/RowsModel.h"

namespace hm::test {
namespace {

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, StartsEmptyAndAsksForACabinetWhenThereIsNone) {
    window = std::make_unique<MainWindow>();
    // Before the window has loaded, the layout's own state.
    EXPECT_EQ(StatusText(), "Готов к работе.");
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "");
    EXPECT_TRUE(Button("BtnFind")->isEnabled());
    EXPECT_EQ(window->windowTitle(), "Hollowmere — сопоставление баркод → GTIN");
    EXPECT_EQ(window->size(), QSize(1180, 720));
    EXPECT_EQ(window->minimumSize(), QSize(900, 520));
    EXPECT_FALSE(window->windowIcon().isNull());

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Settle();
    EXPECT_EQ(StatusText(), "Кабинетов нет. Нажмите «Добавить» — введите название и токен WB.");
    EXPECT_EQ(StatusColor(), kNeutral);
    EXPECT_EQ(Control<QComboBox>("CabBox")->count(), 0);
    EXPECT_EQ(Control<QLabel>("CabInfo")->text(), "");
    EXPECT_EQ(Control<QLabel>("ReportInfo")->text(), "");
    for (QPushButton* b : {Button("BtnFind"), Button("BtnAdd"), Button("BtnEditCab"), Button("BtnDelCab")})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    for (QPushButton* b : {Button("BtnAddCab"), Button("BtnCollect"), Button("BtnUpdate")})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();

    // Every named control is there by its name, for the commands, the tests and assistive technology.
    for (const char* name :
         {"BtnAddCab", "BtnEditCab", "BtnDelCab", "CabBox", "CabInfo", "ReportInfo", "BtnFind", "BtnAdd",
          "BtnCollect", "BtnUpdate", "SelInfo", "RowsGrid", "StatusBar", "StatusText"})
        EXPECT_NE(window->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(Button("BtnFind")->property("class").toString(), "act");
    EXPECT_EQ(Button("BtnFind")->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(Button("BtnCollect")->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(Button("BtnCollect")->toolTip(),
              "Запросить у WB заказы (лента) и архив заказов с КИЗ. Долго: несколько минут.");
    // The window's background and the dark grid header.
    EXPECT_EQ(PixelOf(window.get(), QPoint(4, 4)), QColor(0xC9, 0xC9, 0xC9));
    QHeaderView* header = Control<QTableView>("RowsGrid")->horizontalHeader();
    EXPECT_EQ(PixelOf(header, QPoint(header->width() / 2, 2)), QColor(0x3C, 0x3C, 0x3C));
    // The empty grid's titles are whole, in the semi-bold they are drawn in, with their padding.
    QFont bold = header->font();
    bold.setWeight(QFont::DemiBold);
    for (int column : {RowsModel::ColBarcode, RowsModel::ColGtin, RowsModel::ColSize}) {
        const QString title =
            Session().GridRows()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        EXPECT_GE(header->sectionSize(column), QFontMetrics(bold).horizontalAdvance(title) + 12)
            << title.toStdString();
    }
}

// A small screen, or a large scale, gets a window that fits it: never past the available area, the
// whole frame on it; a screen with room gets the window's own size, centred. The cabinet dialog, the
// tallest, keeps its answer buttons on the screen too.
TEST_F(MainWindowTest, TheWindowAndItsTallestDialogLieWhollyOnEveryScreen) {
    for (QScreen* screen : QGuiApplication::screens()) {
        SCOPED_TRACE(screen->name().toStdString());
        const QRect available = screen->availableGeometry();
        window = std::make_unique<MainWindow>();
        // A window of a desktop of several screens is on the one where it lies.
        window->move(screen->geometry().topLeft());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        Settle();
        const QRect inner = window->geometry(), outer = window->windowHandle()->frameGeometry();
        EXPECT_TRUE(available.contains(outer));
        const QSize room =
            available.size() - QSize(outer.width() - inner.width(), outer.height() - inner.height());
        EXPECT_EQ(window->size(), QSize(1180, 720).boundedTo(room));
        // The least size gives way too, or the window could not fit a screen smaller than it.
        EXPECT_EQ(window->minimumSize(), QSize(900, 520).boundedTo(room));
        EXPECT_LE(std::abs(outer.center().x() - available.center().x()), 1);
        EXPECT_LE(std::abs(outer.center().y() - available.center().y()), 1);

        Click(Button("BtnAddCab"));
        auto* dialog = WaitForDialog<CabinetDialog>();
        ASSERT_NE(dialog, nullptr);
        // The frame as the window system has it now: the widget keeps the one of the screen the dialog
        // was made on.
        EXPECT_TRUE(available.contains(dialog->windowHandle()->frameGeometry()));
        for (QWidget* button : {static_cast<QWidget*>(ControlOf<QPushButton>(dialog, "BtnSave")),
                                static_cast<QWidget*>(ControlOf<QPushButton>(dialog, "BtnCancel"))})
            EXPECT_TRUE(available.contains(QRect(button->mapToGlobal(QPoint()), button->size())));
        dialog->reject();
        Settle();
        window.reset();
    }
}

// Down to the narrowest window the cabinet's facts and the report's age stand side by side: cut with
// "…" alike where the room is short, never one over the other; the whole text is in the tooltip.
TEST_F(MainWindowTest, TheTopRowsTextsGiveWayWithoutOverlapping) {
    StoreCabinets({Cabinet("Рондиса", "token-a", "772800000000")});
    OpenWindow();
    Control<QLabel>("ReportInfo")->setText("Отчёт о маркировке: кэш от 16.12.2026 22:24");
    QLabel* cab = Control<QLabel>("CabInfo");
    QLabel* report = Control<QLabel>("ReportInfo");
    for (int width = 1180; width >= 900; width -= 40) {
        SCOPED_TRACE(width);
        window->resize(width, 600);
        Settle();
        EXPECT_GE(report->x() - (cab->x() + cab->width()), 12);
        EXPECT_LE(report->x() + report->width(), report->parentWidget()->width());
        EXPECT_GT(cab->width(), 40);
        EXPECT_GT(report->width(), 40);
        // Where one is cut, so is the other (neither keeps its whole text at the other's cost).
        EXPECT_EQ(cab->width() < cab->sizeHint().width(), report->width() < report->sizeHint().width());
    }
    ASSERT_LT(report->width(), report->sizeHint().width());
    QHelpEvent hover(QEvent::ToolTip, report->rect().center(), report->mapToGlobal(report->rect().center()));
    QApplication::sendEvent(report, &hover);
    EXPECT_EQ(QToolTip::text(), report->text());
    window->resize(1180, 720);
    Settle();
    EXPECT_EQ(cab->width(), cab->sizeHint().width());
    EXPECT_EQ(report->width(), report->sizeHint().width());
}

TEST_F(MainWindowTest, AWheelOverTheClosedCabinetBoxChoosesOnlyOnceTheBoxHasTheFocus) {
    StoreCabinets({Cabinet("A", "token-a"), Cabinet("B", "token-b")});
    OpenWindow();
    Activate();
    const auto wheel = [&] {
        const QPointF at = Control<QComboBox>("CabBox")->rect().center();
        QWheelEvent down(at, Control<QComboBox>("CabBox")->mapToGlobal(at), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Control<QComboBox>("CabBox"), &down);
        Settle();
    };
    Button("BtnFind")->setFocus();
    wheel();
    EXPECT_EQ(Session().CurrentCabinet()->Name, "A");
    EXPECT_EQ(Focused(), Button("BtnFind"));
    Control<QComboBox>("CabBox")->setFocus();
    wheel();
    EXPECT_EQ(Session().CurrentCabinet()->Name, "B");
}

TEST_F(MainWindowTest, StatusIsPostedAndTheLastCallWins) {
    OpenWindow();
    const struct {
        std::optional<bool> ok;
        QColor color;
    } cases[] = {{false, kError}, {std::nullopt, kNeutral}, {true, kOk}};
    for (const auto& c : cases) {
        window->Status("шаг", c.ok);
        // Posted, also from the UI thread: nothing changes before the event loop runs it.
        EXPECT_NE(StatusText(), "шаг");
        Settle();
        EXPECT_EQ(StatusText(), "шаг");
        EXPECT_EQ(StatusColor(), c.color);
        window->Status("сброс");
        Settle();
    }

    std::thread worker([&] {
        window->Status("первый", false);
        window->Status("второй", true);
    });
    worker.join();
    Settle();
    EXPECT_EQ(StatusText(), "второй");
    EXPECT_EQ(StatusColor(), kOk);
}

TEST_F(MainWindowTest, RestoresTheSavedResultWithItsSharedGtinCount) {
    const HmCabinet plain = Cabinet("Рондиса", "token-a", "7700000000");
    const HmCabinet shared = Cabinet("", "token-b");
    StoreCabinets({plain, shared});
    StoreFindResult(plain, {{"2000000000011", {"04600000000011"}}, {"2000000000028", {"04600000000028"}}});
    StoreFindResult(shared, {{"2000000000011", {"04600000000011"}},
                             {"2000000000028", {"04600000000011"}},
                             {"2000000000035", {"04600000000035", "04600000000011"}},
                             {"2000000000042", {"04600000000042"}}});
    const std::string storedTime = HmFindCache::Load(plain).SavedAt;
    clock->Advance(std::chrono::hours(30));

    OpenWindow();
    EXPECT_EQ(StatusText(),
              QString::fromStdString("Кабинет «Рондиса» выбран. Показан сохранённый результат от " +
                                     storedTime + " — «Найти» обновит его заново."));
    EXPECT_EQ(Session().GridRows()->size(), 2);
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 2");
    EXPECT_EQ(Control<QLabel>("CabInfo")->text(), "ИНН 7700000000 · база: нет");
    EXPECT_EQ(Control<QLabel>("ReportInfo")->text(), "Отчёт о маркировке: кэша нет");
    // Written back at once with the time of the restore.
    Settle();
    EXPECT_NE(HmFindCache::Load(plain).SavedAt, storedTime);

    // The second cabinet has no name: the box shows its id, the status its empty name. Three rows share
    // a GTIN and lose their automatic tick.
    Control<QComboBox>("CabBox")->setCurrentIndex(1);
    Settle();
    EXPECT_EQ(Control<QComboBox>("CabBox")->currentText().toStdString(), shared.Id);
    EXPECT_EQ(Control<QLabel>("CabInfo")->text(), "ИНН не указан · база: нет");
    EXPECT_EQ(StatusText(),
              QString::fromStdString("Кабинет «» выбран. Показан сохранённый результат от " + storedTime +
                                     " · GTIN на несколько ШК: 3 — «Найти» обновит его заново."));
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 1");
    EXPECT_EQ(Session().GridRows()->At(0)->RowBrush(), RowColor::Yellow);

    // A cabinet without a saved result.
    HmStore::Delete(shared);
    StoreCabinets({plain, Cabinet("Пустой", "token-c")});
    window->LoadCabinets("Пустой");
    Settle();
    EXPECT_EQ(StatusText(), "Кабинет «Пустой» выбран.");
    EXPECT_EQ(Session().GridRows()->size(), 0);
}

// A chosen cabinet's saved result is read off the UI thread. Chosen away and back before the reads came
// back, the window shows the last choice's rows and status alone.
TEST_F(MainWindowTest, ARestoreOvertakenByAnotherChoiceIsNotShown) {
    const HmCabinet first = Cabinet("Рондиса", "token-a");
    const HmCabinet second = Cabinet("Второй", "token-b");
    StoreCabinets({first, second});
    StoreFindResult(first, {{"2000000000011", {"04600000000011"}}});
    StoreFindResult(second, {{"2000000000028", {"04600000000028"}}, {"2000000000035", {"04600000000035"}}});
    OpenWindow();
    ASSERT_EQ(Session().GridRows()->size(), 1);

    // The save thread is held, so both reads wait behind it.
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    ui::SavePool().start([held] { held.wait(); });
    Control<QComboBox>("CabBox")->setCurrentIndex(1);
    Control<QComboBox>("CabBox")->setCurrentIndex(0);
    EXPECT_EQ(Session().GridRows()->size(), 0);
    release.set_value();
    Settle();

    ASSERT_EQ(Session().GridRows()->size(), 1);
    EXPECT_EQ(Session().GridRows()->At(0)->Barcode, "2000000000011");
    EXPECT_TRUE(StatusText().startsWith("Кабинет «Рондиса» выбран. Показан сохранённый результат от "))
        << StatusText().toStdString();
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 1");
    EXPECT_EQ(HmFindCache::Load(second).Rows.size(), 2u);
}

// A status shown while a choice's restore is still reading is newer than the restore's words: the rows
// come, the status stays.
TEST_F(MainWindowTest, ARestoreOvertakenByAStatusShowsItsRowsQuietly) {
    const HmCabinet first = Cabinet("Рондиса", "token-a");
    const HmCabinet second = Cabinet("Второй", "token-b");
    StoreCabinets({first, second});
    StoreFindResult(second, {{"2000000000028", {"04600000000028"}}});
    OpenWindow();

    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    ui::SavePool().start([held] { held.wait(); });
    Control<QComboBox>("CabBox")->setCurrentIndex(1);
    window->Status("Позже");
    release.set_value();
    Settle();

    ASSERT_EQ(Session().GridRows()->size(), 1);
    EXPECT_EQ(Session().GridRows()->At(0)->Barcode, "2000000000028");
    EXPECT_EQ(StatusText(), "Позже");
}

// Marking shared GTINs over many restored rows, or changing every row in one handler, is one burst of
// notifications: one save at the end of the turn, with the content the last of the per-notification
// saves would have written.
TEST_F(MainWindowTest, ABurstOfRowChangesSavesOnceWithTheSameContent) {
    const HmCabinet cabinet = Cabinet("Рондиса", "token-a");
    const HmCabinet reference = Cabinet("Эталон", "token-ref");
    StoreCabinets({cabinet});
    std::vector<RowSpec> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back(
            {"20000000" + std::to_string(10000 + i), {"0460000000" + std::to_string(1000 + i / 2)}});
    StoreFindResult(cabinet, rows);

    OpenWindow();
    Settle();
    // The restore marked 300 rows (5 notifications each) and called UpdateSel itself.
    EXPECT_EQ(Session().FindCacheSaves(), 1);
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 0");

    const int before = Session().FindCacheSaves();
    QMetaObject::invokeMethod(
        window.get(),
        [&] {
            for (const GtinRowPtr& row : Session().GridRows()->Rows()) {
                row->CheckedByUser = true;
                row->SetCheck(true);
            }
            // The counter follows every change at once.
            EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 300");
            EXPECT_EQ(Session().FindCacheSaves(), before);
        },
        Qt::QueuedConnection);
    Settle();
    EXPECT_EQ(Session().FindCacheSaves(), before + 1);

    HmFindCache::Save(reference, Session().GridRows()->Rows());
    EXPECT_EQ(ReadFile(HmFindCache::PathFor(cabinet)), ReadFile(HmFindCache::PathFor(reference)));
}

TEST_F(MainWindowTest, ADueSaveIsWrittenBeforeTheRowsLeaveAndWhenTheWindowCloses) {
    const HmCabinet a = Cabinet("A", "token-a");
    const HmCabinet b = Cabinet("B", "token-b");
    StoreCabinets({a, b});
    StoreFindResult(a, {{"2000000000011", {"04600000000011"}, true, false}});
    OpenWindow();
    Settle();

    // The tick and the switch to B in one turn: A's file still gets the tick.
    QMetaObject::invokeMethod(
        window.get(),
        [&] {
            Session().GridRows()->At(0)->SetCheck(true);
            Control<QComboBox>("CabBox")->setCurrentIndex(1);
        },
        Qt::QueuedConnection);
    Settle();
    EXPECT_TRUE(HmFindCache::Load(a).Rows.at(0)->Check());

    Control<QComboBox>("CabBox")->setCurrentIndex(0);
    Settle();
    Session().GridRows()->At(0)->SetCheck(false);
    window->close();
    EXPECT_FALSE(HmFindCache::Load(a).Rows.at(0)->Check());
}

TEST_F(MainWindowTest, UpdateSelCountsOnlyValidTicksAndSavesOnlyRowsOfACabinet) {
    OpenWindow();
    Session().UpdateSel();
    Settle();
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 0");
    EXPECT_EQ(Session().FindCacheSaves(), 0);

    // Rows but no cabinet: counted, not saved. A tick on a row without valid evidence is not counted.
    Session().GridRows()->Append({MakeRow({"2000000000011", {"04600000000011"}}),
                                  MakeRow({"2000000000028", {"04600000000028"}, /*valid*/ false})});
    Session().UpdateSel();
    Settle();
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 1");
    EXPECT_EQ(Session().FindCacheSaves(), 0);
}

TEST_F(MainWindowTest, TheBusyFlagRefusesCabinetChangesAndTicks) {
    const HmCabinet a = Cabinet("A", "token-a");
    StoreCabinets({a, Cabinet("B", "token-b")});
    StoreFindResult(a, {{"2000000000011", {"04600000000011"}, true, false}});
    OpenWindow();
    ui::BusyGate::Token busy = HoldBusy();
    const QString status = StatusText();

    Control<QComboBox>("CabBox")->setCurrentIndex(1);
    Settle();
    EXPECT_EQ(Control<QComboBox>("CabBox")->currentIndex(), 0);
    EXPECT_EQ(Session().CurrentCabinet()->Name, "A");
    EXPECT_EQ(Session().GridRows()->size(), 1);

    for (QPushButton* b : {Button("BtnAddCab"), Button("BtnEditCab"), Button("BtnDelCab")}) {
        Click(b);
        Settle();
        EXPECT_TRUE(window->findChildren<QDialog*>().isEmpty()) << b->objectName().toStdString();
    }
    Session().GridRows()->setData(Session().GridRows()->index(0, RowsModel::ColCheck), Qt::Checked,
                                  Qt::CheckStateRole);
    EXPECT_FALSE(Session().GridRows()->At(0)->Check());
    EXPECT_EQ(StatusText(), status);

    busy = {};
    Session().GridRows()->setData(Session().GridRows()->index(0, RowsModel::ColCheck), Qt::Checked,
                                  Qt::CheckStateRole);
    EXPECT_TRUE(Session().GridRows()->At(0)->Check());
}

// Each kind of work switches off its own buttons and nothing else; the focus on the first of them waits
// in the grid and comes back when the work ends. Without a cabinet the buttons that need one stay off
// through any work and after it.
TEST_F(MainWindowTest, EachWorkSwitchesOffItsOwnButtonsAndGivesTheFocusBack) {
    using Work = ui::BusyGate::Work;
    const char* const all[] = {"BtnFind",   "BtnAdd",     "BtnCollect", "BtnUpdate",
                               "BtnAddCab", "BtnEditCab", "BtnDelCab"};
    const struct {
        const char* name;
        Work work;
        std::vector<std::string> off;
    } cases[] = {
        {"Find", Work::Find, {"BtnFind", "BtnAdd"}},
        {"Add", Work::Add, {"BtnAdd", "BtnFind"}},
        {"Collect", Work::Collect, {"BtnCollect", "BtnFind", "BtnAdd"}},
        {"a cabinets change",
         Work::CabinetsChange,
         {"BtnEditCab", "BtnFind", "BtnAdd", "BtnCollect", "BtnAddCab", "BtnDelCab"}},
        {"the update", Work::Update, {"BtnUpdate"}},
    };
    for (const bool cabinet : {true, false}) {
        HmStore::Save(cabinet ? std::vector<HmCabinet>{Cabinet("A", "token-a")} : std::vector<HmCabinet>{});
        OpenWindow();
        Activate();
        auto* gate = window->findChild<ui::BusyGate*>("BusyGate");
        ASSERT_NE(gate, nullptr);
        const std::set<std::string> needCabinet = {"BtnFind", "BtnAdd", "BtnEditCab", "BtnDelCab"};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (cabinet ? ", a cabinet chosen" : ", no cabinet"));
            // The first button that is on takes the focus, as the key press that starts the work would.
            QPushButton* focused = nullptr;
            for (const std::string& name : c.off)
                if (Button(name.c_str())->isEnabled() && !focused) focused = Button(name.c_str());
            if (focused) focused->setFocus(Qt::TabFocusReason);
            ui::BusyGate::Token token = gate->TryTake(c.work);
            ASSERT_TRUE(token);
            for (const char* b : all) {
                const bool off = std::find(c.off.begin(), c.off.end(), b) != c.off.end() ||
                                 (!cabinet && needCabinet.contains(b));
                EXPECT_EQ(Button(b)->isEnabled(), !off) << b;
            }
            if (focused) {
                EXPECT_EQ(Focused(), Control<QTableView>("RowsGrid"));
            }
            token = {};
            for (const char* b : all)
                EXPECT_EQ(Button(b)->isEnabled(), cabinet || !needCabinet.contains(b)) << b;
            if (focused) {
                EXPECT_EQ(Focused(), focused);
            }
        }
        window.reset();
    }
}

}  // namespace
}  // namespace hm::test
