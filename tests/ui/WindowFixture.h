#pragma once
// The window's tests: a real application object with the program's theme, offscreen; a fresh data
// folder; telemetry in its start state; a virtual clock; and the local stand-in playing the
// marketplace. Controls are found by their names, as a user or a screen reader finds them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "matching/GtinRow.h"
#include "storage/HmCabinet.h"
#include "support/StandIn.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"
#include "ui/commands/BusyGate.h"
#include "ui/commands/CabinetSession.h"
#include "ui/grid/RowsModel.h"
#include "ui/window/MainWindow.h"

// Readable failure messages for the toolkit's values (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QColor& color, std::ostream* os) {
    *os << color.name(QColor::HexArgb).toStdString();
}

namespace hm::test {

// Runs the event loop until the condition holds (or the limit passes in real time); false on time-out.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
// Runs what is posted to the event loop now, and what that posts in turn.
void Settle();

// Every text the status bar showed while the log lived, in order. The window posts each status as an
// event of its own, so the text is read again at the next event the application handles: none is
// missed, however briefly it showed. A text shown twice in a row counts once.
class StatusLog : public QObject {
public:
    explicit StatusLog(QLabel* status);
    ~StatusLog() override;
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;

    // The texts since the log began, the one showing now last.
    std::vector<std::string> Texts();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Look();

    QPointer<QLabel> status_;
    QString last_;
    std::vector<std::string> texts_;
};

// The status bar's colours: neutral, success, error.
inline const QColor kNeutral(0xE6, 0xE6, 0xE6);
inline const QColor kOk(0xDD, 0xF3, 0xDD);
inline const QColor kError(0xFF, 0xD5, 0xD5);
// The cabinet dialog's hint line: a check under way, an error, advice.
inline const QColor kHintBusy(0x69, 0x69, 0x69);
inline const QColor kHintError(0xB2, 0x22, 0x22);
inline const QColor kHintAdvice(0x1A, 0x5F, 0xB4);

// A control of a dialog (or of any widget) by its name, as a user or a screen reader finds it.
template <class W = QWidget>
W* ControlOf(const QObject* parent, const char* name) {
    W* found = parent ? parent->findChild<W*>(QString::fromUtf8(name)) : nullptr;
    if (!found) ADD_FAILURE() << "no control " << name;
    return found;
}

// The colour a widget shows at a point (default: a few pixels inside its left edge, half-way down).
QColor PixelOf(QWidget* widget, QPoint at = QPoint(-1, -1));
// The colour a widget draws its text in, as its style sheet has set it.
QColor TextColorOf(QWidget* widget);

// A row as the find command or the cache would make it: options "gtin:confirm", in rank order.
struct RowSpec {
    std::string barcode;
    std::vector<std::string> gtins;
    bool valid = true;
    bool check = true;
    bool gtinInCard = false;
    int confirmations = 5;
    std::string name = "Платье";
    std::string size = "M";
    std::string nmId = "1001";
    std::string details = "поставки: 5 КИЗ";
};
GtinRowPtr MakeRow(const RowSpec& spec);

// n in decimal, zero-filled to the width.
std::string Digits(long long n, std::size_t width);
// A GTIN-14 made of n with its GS1 check digit: the presence check and the merge count only valid ones.
std::string Gtin(int n);

inline constexpr const char* kCards = "/content/v2/get/cards/list";

// A card as the cards list sends it. Size i lists the codes sizes[i]; its "techSize" and "wbSize" are
// sizeNames[i], or "M" and "46" past the end of that list. Its "chrtID" is the card id times ten plus
// i + 1. A colour becomes the card's "Цвет" characteristic.
struct CardSpec {
    std::int64_t nmId = 0;
    std::string vendorCode{};
    std::vector<std::vector<std::string>> sizes{};
    std::int64_t imtId = 0;
    std::string title = "Платье";
    std::string color{};
    std::vector<std::pair<std::string, std::string>> sizeNames{};
};
std::string CardText(const CardSpec& card);
// A page of the cards list: at most `count` cards from `from` on. A page of fewer than 100 cards is the
// list's last.
std::string CardsPage(const std::vector<CardSpec>& cards, std::size_t from = 0, std::size_t count = 100);

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores the cabinets as the cabinets file holds them.
    void StoreCabinets(const std::vector<HmCabinet>& cabinets);
    static HmCabinet Cabinet(std::string name, std::string token, std::string inn = {});
    // Stores a find result for the cabinet.
    void StoreFindResult(const HmCabinet& cabinet, const std::vector<RowSpec>& rows);

    // Makes and shows the main window and lets it read the cabinets.
    MainWindow& OpenWindow();
    // The window's controls by their names, as a user or a screen reader finds them.
    template <class W = QWidget>
    W* Control(const char* name) const {
        W* found = window->findChild<W*>(QString::fromUtf8(name));
        if (!found) ADD_FAILURE() << "no control " << name;
        return found;
    }
    QPushButton* Button(const char* name) const { return Control<QPushButton>(name); }
    // What the window's commands share, found by its name as the controls are; of another window too.
    ui::CabinetSession& Session() const { return SessionOf(*window); }
    static ui::CabinetSession& SessionOf(const MainWindow& window);
    // Takes the window's busy gate as a long command does; it opens when the token goes.
    ui::BusyGate::Token HoldBusy();

    // The dialog of that type open over the window, once it shows; nullptr when none shows in time.
    template <class D>
    D* WaitForDialog() {
        D* found = nullptr;
        WaitUntil([&] {
            for (D* d : window->findChildren<D*>())
                if (d->isVisible()) found = d;
            return found != nullptr;
        });
        return found;
    }

    // Clicks a control as the user would.
    static void Click(QWidget* widget);
    // Makes the window the active one, so the keyboard reaches it.
    void Activate();
    // Presses a key as the user would: it goes where the focus is (into an open list first).
    static void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static QWidget* Focused();
    // Types the text into the control key by key, any script (Qt Test's keyClicks knows only Latin-1).
    static void TypeText(QWidget* widget, const QString& text);
    QString StatusText() const;
    QColor StatusColor() const;
    // Starts a log of the status bar's texts.
    std::unique_ptr<StatusLog> WatchStatus() const {
        return std::make_unique<StatusLog>(Control<QLabel>("StatusText"));
    }

    TempDir dir;
    ScopedVirtualClock clock;
    StandIn standIn;
    std::unique_ptr<MainWindow> window;
};

// One cabinet whose saved result the window restores into the grid.
class GridTest : public WindowTest {
protected:
    void SetUp() override;
    // Opens the window with these rows restored for the cabinet.
    RowsModel& Show(const std::vector<RowSpec>& rows);
    // The middle of a cell, in the grid's viewport.
    QPoint CenterOf(int line, int column) const;

    HmCabinet cabinet;
};

}  // namespace hm::test
