#include "WindowFixture.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTableView>

#include "matching/HmFindCache.h"
#include "reporting/HmTelemetry.h"
#include "storage/HmStore.h"
#include "ui/commands/Async.h"
#include "ui/grid/RowsModel.h"

namespace hm::test {

// The condition is checked before the timer, so one already true returns at once without running
// the event loop; otherwise qWait runs events in 5 ms steps and the condition is checked again
// after each.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count()) return false;
        QTest::qWait(5);
    }
    return true;
}

// Starting last_ at the current text keeps the text already showing out of the log. The filter
// sits on the application, so every event any object gets triggers a look.
StatusLog::StatusLog(QLabel* status) : status_(status), last_(status ? status->text() : QString()) {
    QCoreApplication::instance()->installEventFilter(this);
}

StatusLog::~StatusLog() {
    QCoreApplication::instance()->removeEventFilter(this);
}

std::vector<std::string> StatusLog::Texts() {
    Look();
    return texts_;
}

// Returning false lets every event go on unchanged; the filter only watches.
bool StatusLog::eventFilter(QObject*, QEvent*) {
    Look();
    return false;
}

void StatusLog::Look() {
    // A destroyed label nulls the QPointer and stops logging. Shown texts "A", "A", "B", "A" log
    // as "A", "B", "A".
    if (!status_ || status_->text() == last_) return;
    last_ = status_->text();
    texts_.push_back(last_.toStdString());
}

void Settle() {
    // The saved results are written, and a chosen cabinet's saved result read, off the UI thread: what a
    // test reads must be on the disk, and a result read must be in the window, so the save thread is
    // waited for twice, with the window's posted steps run after each.
    for (int round = 0; round < 2; ++round) {
        // Five rounds let steps that post further steps run too, up to five levels deep.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        ui::SavePool().waitForDone();
    }
}

QColor PixelOf(QWidget* widget, QPoint at) {
    const QImage image = widget->grab().toImage();
    // Only x is tested: on a widget 30 pixels high the default point becomes (3, 15).
    if (at.x() < 0) at = QPoint(3, image.height() / 2);
    return image.pixelColor(at);
}

QColor TextColorOf(QWidget* widget) {
    // Polishing applies the style sheet before its palette is read.
    widget->ensurePolished();
    return widget->palette().color(widget->foregroundRole());
}

std::string Digits(long long n, std::size_t width) {
    const std::string s = std::to_string(n);
    // For example, Digits(42, 5) gives "00042".
    return std::string(width - s.size(), '0') + s;
}

std::string Gtin(int n) {
    // Thirteen data digits; weights alternate 3, 1 starting from the rightmost. Gtin(1) sums 1·3 +
    // 6·3 + 4·1 = 25, so the check digit is 5: "04600000000015". The outer % 10 turns a sum ending
    // in 0 into a check digit of 0.
    const std::string data = "046" + Digits(n, 10);
    int sum = 0;
    for (std::size_t i = 0; i < data.size(); ++i)
        sum += (data[data.size() - 1 - i] - '0') * (i % 2 == 0 ? 3 : 1);
    return data + static_cast<char>('0' + (10 - sum % 10) % 10);
}

GtinRowPtr MakeRow(const RowSpec& spec) {
    auto row = std::make_shared<GtinRow>();
    row->Barcode = spec.barcode;
    row->Name = spec.name;
    row->Size = spec.size;
    row->NmId = spec.nmId;
    row->Details = spec.details;
    row->Valid = spec.valid;
    row->GtinInCard = spec.gtinInCard;
    row->Confirmations = spec.confirmations;
    // Each GTIN becomes an option carrying the row's confirmations, and the first is selected;
    // with no GTINs nothing is selected.
    for (const std::string& g : spec.gtins)
        row->Options.push_back(MakeOption(g, spec.confirmations, "поставки"));
    if (!row->Options.empty()) row->SetSelectedOption(row->Options.front());
    row->SetCheck(spec.check);
    return row;
}

std::string CardText(const CardSpec& c) {
    std::string sizes;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        std::string skus;
        for (const std::string& code : c.sizes[i])
            skus += (skus.empty() ? "\"" : ",\"") + code + "\"";
        const auto& [tech, wb] =
            i < c.sizeNames.size() ? c.sizeNames[i] : std::pair<std::string, std::string>("M", "46");
        // For card 1001, sizes 0 and 1 get chrtID 10011 and 10012.
        sizes += std::string(i ? "," : "") + R"({"chrtID":)" +
                 std::to_string(c.nmId * 10 + 1 + static_cast<std::int64_t>(i)) + R"(,"techSize":")" + tech +
                 R"(","wbSize":")" + wb + R"(","skus":[)" + skus + "]}";
    }
    std::string card = R"({"nmID":)" + std::to_string(c.nmId) + R"(,"imtID":)" + std::to_string(c.imtId) +
                       R"(,"vendorCode":")" + c.vendorCode + R"(","title":")" + c.title + R"(",)";
    // An empty colour leaves out the "characteristics" key altogether.
    if (!c.color.empty()) card += R"("characteristics":[{"name":"Цвет","value":[")" + c.color + R"("]}],)";
    return card + R"("sizes":[)" + sizes + "]}";
}

std::string CardsPage(const std::vector<CardSpec>& cards, std::size_t from, std::size_t count) {
    std::string list;
    std::size_t listed = 0;
    std::int64_t last = 0;
    // With 250 cards, from 200 and count 100, the page lists 50, total is 50 and the cursor names
    // card 250's id. A start past the end gives an empty page with nmID 0.
    for (std::size_t i = from; i < cards.size() && i < from + count; ++i, ++listed) {
        list += (list.empty() ? "" : ",") + CardText(cards[i]);
        last = cards[i].nmId;
    }
    // The cursor names the page's last card, as the marketplace's does.
    return R"({"cards":[)" + list + R"(],"cursor":{"updatedAt":"2025-12-01T08:30:00Z","nmID":)" +
           std::to_string(last) + R"(,"total":)" + std::to_string(listed) + "}}";
}

void WindowTest::SetUp() {
    HmStore::DirOverride = dir.path() / "data";
    HmTelemetry::ResetForTests();
    standIn.UseAsEndpoints();
}

void WindowTest::TearDown() {
    // Destroying the window before Settle lets work it starts while closing finish before
    // telemetry is awaited and the data folder override goes.
    window.reset();
    Settle();
    ASSERT_TRUE(HmTelemetry::WaitWhileFlushing(std::chrono::seconds(30)));
    HmTelemetry::ResetForTests();
    HmStore::DirOverride.reset();
}

void WindowTest::StoreCabinets(const std::vector<HmCabinet>& cabinets) {
    HmStore::Save(cabinets);
}

HmCabinet WindowTest::Cabinet(std::string name, std::string token, std::string inn) {
    HmCabinet c;
    c.Name = std::move(name);
    // The id is taken from the token before the token is moved out on the next line.
    c.Id = HmStore::IdFor(token);
    c.Token = std::move(token);
    c.Inn = std::move(inn);
    return c;
}

void WindowTest::StoreFindResult(const HmCabinet& cabinet, const std::vector<RowSpec>& rows) {
    GtinRowList made;
    for (const RowSpec& r : rows)
        made.push_back(MakeRow(r));
    HmFindCache::Save(cabinet, made);
}

MainWindow& WindowTest::OpenWindow() {
    // A second call destroys the window made before.
    window = std::make_unique<MainWindow>();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Settle();
    return *window;
}

ui::CabinetSession& WindowTest::SessionOf(const MainWindow& window) {
    auto* session = window.findChild<ui::CabinetSession*>("CabinetSession");
    // A reference must be returned, so a missing session throws instead of returning null.
    if (!session) throw std::logic_error("the window has no session");
    return *session;
}

ui::BusyGate::Token WindowTest::HoldBusy() {
    auto* gate = window->findChild<ui::BusyGate*>("BusyGate");
    EXPECT_NE(gate, nullptr);
    // Without a gate, the failure is recorded and an empty token is returned.
    return gate ? gate->TryTake(ui::BusyGate::Work::Find) : ui::BusyGate::Token();
}

void WindowTest::Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void WindowTest::Activate() {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Settle();
}

void WindowTest::PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // A null widget lets Qt Test choose the receiver, so the key goes where the focus is.
    QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
    Settle();
}

QWidget* WindowTest::Focused() {
    return QApplication::focusWidget();
}

void WindowTest::TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QString WindowTest::StatusText() const {
    return Control<QLabel>("StatusText")->text();
}

QColor WindowTest::StatusColor() const {
    return PixelOf(Control<QFrame>("StatusBar"));
}

void GridTest::SetUp() {
    WindowTest::SetUp();
    // The cabinet is stored here so that every Show finds it when the window opens.
    cabinet = Cabinet("Рондиса", "token-a");
    StoreCabinets({cabinet});
}

RowsModel& GridTest::Show(const std::vector<RowSpec>& rows) {
    StoreFindResult(cabinet, rows);
    OpenWindow();
    return *Session().GridRows();
}

QPoint GridTest::CenterOf(int line, int column) const {
    // visualRect is in the grid's viewport coordinates, and the index comes from the session's
    // rows model.
    return Control<QTableView>("RowsGrid")->visualRect(Session().GridRows()->index(line, column)).center();
}

}  // namespace hm::test
