#include "ui/window/MainWindow.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtMath>

#include <mutex>

#include "matching/GtinRow.h"
#include "storage/HmStore.h"
#include "ui/accessibility/Accessibility.h"
#include "ui/commands/AddCommand.h"
#include "ui/commands/Async.h"
#include "ui/commands/CabinetCommands.h"
#include "ui/commands/CabinetSession.h"
#include "ui/commands/CollectCommand.h"
#include "ui/commands/FindCommand.h"
#include "ui/commands/RowCommands.h"
#include "ui/commands/UpdateCommand.h"
#include "ui/grid/Brushes.h"
#include "ui/grid/RowsDelegate.h"
#include "ui/grid/RowsModel.h"
#include "ui/grid/RowsView.h"
#include "ui/window/App.h"
#include "ui/window/FlowLayout.h"
#include "ui/window/ScreenFit.h"
#include "ui/window/ShownText.h"

namespace hm {

namespace {

// The window's own styles: the bands of the layout, the info texts, the status colours and the grid's
// choice box.
constexpr const char* kWindowStyle = R"(
QFrame#CommandRow { background-color: #DCDCDC; border-radius: 4px; }
QFrame#Legend { background-color: #F2F2F2; border-radius: 4px; }
QFrame#StatusBar { background-color: #E6E6E6; border-radius: 4px; }
QFrame#StatusBar[tone="ok"] { background-color: #DDF3DD; }
QFrame#StatusBar[tone="error"] { background-color: #FFD5D5; }
QLabel#CabInfo { color: #444444; }
QLabel#ReportInfo { color: #666666; }
QLabel#SelInfo { color: #224488; font-weight: 600; }
QLabel#StatusText { font-weight: 600; }
QComboBox[class="gtinPick"] { min-height: 24px; font-size: 12px; padding: 0px 6px; }
)";

constexpr int kRowHeight = 28;
constexpr int kTickWidth = 42;
// The column titles' side padding (the application's header style) and room for the section's border
// and the font's rounding.
constexpr int kHeaderPadding = 6;
constexpr int kHeaderSlack = 4;

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, const char* tip = nullptr,
                        bool act = false) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    // Enter presses a focused button as Space does, as in a dialog.
    b->setAutoDefault(true);
    if (name) b->setObjectName(QString::fromUtf8(name));
    if (tip) b->setToolTip(QString::fromUtf8(tip));
    if (act) App::MarkAct(b);
    return b;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text = "") {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    // Cabinet names and marketplace texts reach these labels: never read them as markup.
    l->setTextFormat(Qt::PlainText);
    if (name) l->setObjectName(QString::fromUtf8(name));
    return l;
}

// A one-line text that gives way on a narrow window: cut with "…" where it does not fit, the whole text
// then shown by its tooltip. It never pushes into its neighbours.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Wide enough for the whole text, to the last fraction of a pixel; at least room for the "…".
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        return QSize(TextWidth() + m.left() + m.right(), QLabel::sizeHint().height());
    }
    QSize minimumSizeHint() const override {
        return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")),
                     QLabel::minimumSizeHint().height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        const QString shown = Cut() ? fontMetrics().elidedText(text(), Qt::ElideRight, room.width()) : text();
        style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
    bool event(QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return QLabel::event(event);
        if (Cut())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }

private:
    int TextWidth() const { return qCeil(QFontMetricsF(font()).horizontalAdvance(text())); }
    bool Cut() const { return TextWidth() > contentsRect().width(); }
};

ElidedLabel* MakeElidedLabel(QWidget* parent, const char* name) {
    auto* l = new ElidedLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

struct LegendEntry {
    std::uint32_t color;
    const char* text;
};

// The swatches repeat the row colours; an ordinary row has none of its own, which white stands for.
constexpr LegendEntry kLegend[] = {
    {0xFFFFFFFFu, "подтверждён — проставляется"},
    {RowColor::Red, "проверьте: несколько GTIN — выберите в списке"},
    {RowColor::Yellow, "один GTIN на несколько ШК — проверьте"},
    {RowColor::Grey, "GTIN уже стоит в карточке — не трогаем"},
    {RowColor::Blue,
     "нажмите строку: синим покажется тот же GTIN в других строках; ⚠ — код есть, но спрятан в списке"},
};

}  // namespace

// The window as background steps see it: cleared first thing when the window goes.
struct MainWindow::StatusRelay {
    std::mutex mu;
    MainWindow* window = nullptr;
};

MainWindow::MainWindow() : statusRelay_(std::make_shared<StatusRelay>()) {
    ui::InstallAccessibility();
    statusRelay_->window = this;
    // Made first, so it goes first: a command's last token, let go as the window's children go, then
    // switches no control that is already gone.
    gate_ = new ui::BusyGate(this);
    session_ = new ui::CabinetSession(this);
    find_ = new ui::FindCommand(*session_, *gate_, MakeStatusSink(), this);
    add_ = new ui::AddCommand(*session_, *gate_, MakeStatusSink(), this);
    collect_ = new ui::CollectCommand(*session_, *gate_, MakeStatusSink(), this);
    update_ = new ui::UpdateCommand(*session_, *gate_, MakeStatusSink(), this);
    cabinets_ = new ui::CabinetCommands(*session_, *gate_, MakeStatusSink(), this);
    rows_ = new ui::RowCommands(*session_, *gate_, MakeStatusSink(), this);

    setWindowTitle(QString::fromUtf8(kTitle));
    setWindowIcon(QIcon(QStringLiteral(":/app.ico")));
    setStyleSheet(QString::fromUtf8(kWindowStyle));
    BuildLayout();
    Wire();
    resize(kStartSize);
    setMinimumSize(kMinimumSize);

    // The cabinets are read once the window is up, so it shows at once.
    QMetaObject::invokeMethod(
        this,
        [this] {
            LoadCabinets();
            // Said once, when the window first shows the list: later loads show the same list.
            if (const auto gap = HmStore::LoadGap()) Status(*gap, false);
        },
        Qt::QueuedConnection);
}

void MainWindow::LoadCabinets(const std::optional<std::string>& name) {
    cabinets_->LoadCabinets(name);
}

MainWindow::~MainWindow() {
    {
        const std::lock_guard lock(statusRelay_->mu);
        statusRelay_->window = nullptr;
    }
    session_->FinishSaves();
}

ui::StatusSink MainWindow::MakeStatusSink() {
    return [relay = statusRelay_](std::string text, std::optional<bool> ok) {
        // Under the lock the window cannot go away; what it posts is dropped with it if it goes later.
        const std::lock_guard lock(relay->mu);
        if (relay->window) relay->window->Status(std::move(text), ok);
    };
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A save still due at the end of this turn would not run once the application ends.
    session_->FinishSaves();
    QWidget::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    // Where it shows is known only now; a small screen, or a large scale, gets a window that fits it.
    if (!placed_) {
        placed_ = true;
        ui::PlaceOnScreen(this, kStartSize, kMinimumSize);
    }
    QWidget::showEvent(event);
}

void MainWindow::BuildLayout() {
    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(0);
    content->addWidget(BuildCabinetRow());
    content->addSpacing(8);
    content->addWidget(BuildCommandRow());
    content->addSpacing(8);
    content->addWidget(BuildGrid(), 1);
    content->addSpacing(8);
    content->addWidget(BuildLegend());
    content->addSpacing(6);
    content->addWidget(BuildStatusBar());
}

QWidget* MainWindow::BuildCabinetRow() {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    BtnAddCab = MakeButton(row, "BtnAddCab", "Добавить",
                           "Завести кабинет в базе Hollowmere: название и токен WB", true);
    BtnEditCab =
        MakeButton(row, "BtnEditCab", "Правка", "Изменить название или заменить токен выбранного кабинета");
    BtnDelCab = MakeButton(row, "BtnDelCab", "Удалить",
                           "Удалить выбранный кабинет вместе с его собранной лентой и архивом");
    // Its own description tells it from "Добавить" of the command row, which reads the same.
    BtnAddCab->setAccessibleDescription(BtnAddCab->toolTip());
    CabBox = new QComboBox(row);
    CabBox->setObjectName("CabBox");
    CabBox->setFixedWidth(260);
    CabBox->setAccessibleName(QStringLiteral("Кабинет"));
    // A wheel passing over the closed box must not switch the cabinet (and clear the grid): it changes
    // the box only once the box has the focus, and it does not take the focus.
    CabBox->setFocusPolicy(Qt::StrongFocus);
    CabBox->installEventFilter(this);
    CabInfo = MakeElidedLabel(row, "CabInfo");
    ReportInfo = MakeElidedLabel(row, "ReportInfo");
    ReportInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    h->addWidget(BtnAddCab);
    h->addSpacing(10);
    h->addWidget(BtnEditCab);
    h->addSpacing(6);
    h->addWidget(BtnDelCab);
    h->addSpacing(16);
    QLabel* cabLabel = MakeLabel(row, nullptr, "Кабинет:");
    // The box is read with its label, not only by the cabinet it shows.
    cabLabel->setBuddy(CabBox);
    h->addWidget(cabLabel, 0, Qt::AlignVCenter);
    h->addSpacing(8);
    h->addWidget(CabBox);
    h->addSpacing(12);
    // The free width lies between the two texts, the report at the right edge; on a narrow window the
    // two give way alike.
    h->addWidget(CabInfo, 0, Qt::AlignVCenter);
    h->addStretch(1);
    h->addSpacing(12);
    h->addWidget(ReportInfo, 0, Qt::AlignVCenter);
    return row;
}

QWidget* MainWindow::BuildCommandRow() {
    auto* band = new QFrame(this);
    band->setObjectName("CommandRow");
    auto* h = new QHBoxLayout(band);
    h->setContentsMargins(8, 8, 8, 8);
    h->setSpacing(0);
    BtnFind = MakeButton(band, "BtnFind", "Найти", nullptr, true);
    BtnAdd = MakeButton(band, "BtnAdd", "Добавить", nullptr, true);
    BtnAdd->setAccessibleDescription(
        QStringLiteral("Записать выбранные GTIN отмеченных строк в карточки WB"));
    BtnCollect = MakeButton(band, "BtnCollect", "Собрать ленту и архив",
                            "Запросить у WB заказы (лента) и архив заказов с КИЗ. Долго: несколько минут.");
    BtnAll = MakeButton(band, "BtnAll", "Отметить все");
    BtnNone = MakeButton(band, "BtnNone", "Снять все");
    BtnUpdate = MakeButton(band, "BtnUpdate", "Обновить", "Проверить и установить обновление программы");
    SelInfo = MakeLabel(band, "SelInfo");

    h->addWidget(BtnFind);
    h->addSpacing(8);
    h->addWidget(BtnAdd);
    h->addSpacing(16);
    h->addWidget(BtnCollect);
    h->addSpacing(16);
    h->addWidget(BtnAll);
    h->addSpacing(4);
    h->addWidget(BtnNone);
    h->addStretch(1);
    h->addWidget(BtnUpdate, 0, Qt::AlignRight);
    h->addSpacing(12);
    h->addWidget(SelInfo, 0, Qt::AlignVCenter);
    return band;
}

QWidget* MainWindow::BuildGrid() {
    RowsGrid = new ui::RowsView(this);
    RowsGrid->setObjectName("RowsGrid");
    RowsGrid->setAccessibleName(QStringLiteral("Результат"));
    RowsGrid->setModel(session_->GridRows());
    RowsGrid->setItemDelegate(new RowsDelegate(RowsGrid));
    RowsGrid->setSelectionMode(QAbstractItemView::NoSelection);
    RowsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the next control, as everywhere else; arrows, Home/End and the page keys
    // move within it.
    RowsGrid->setTabKeyNavigation(false);
    RowsGrid->setSortingEnabled(false);
    RowsGrid->setShowGrid(true);
    RowsGrid->setWordWrap(false);
    RowsGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    RowsGrid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QFont cells = font();
    cells.setPixelSize(12);
    RowsGrid->setFont(cells);

    // Fixed line heights: the view never measures 20,000 lines.
    QHeaderView* lines = RowsGrid->verticalHeader();
    lines->hide();
    lines->setSectionResizeMode(QHeaderView::Fixed);
    lines->setDefaultSectionSize(kRowHeight);

    QHeaderView* header = RowsGrid->horizontalHeader();
    header->setFont(font());
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(24);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(RowsModel::ColName, QHeaderView::Stretch);
    header->resizeSection(RowsModel::ColCheck, kTickWidth);
    FitColumns();
    connect(session_->GridRows(), &QAbstractItemModel::rowsInserted, this, [this] {
        FitColumns();
        // Rows that arrive while the grid has the focus (after Find) show at once where it is.
        if (RowsGrid->hasFocus() && !RowsGrid->currentIndex().isValid())
            RowsGrid->setCurrentIndex(session_->GridRows()->index(0, RowsModel::ColCheck));
    });
    // Every press on a line, also one the view goes on to handle itself; and the keys before the view's
    // own handling of them.
    RowsGrid->viewport()->installEventFilter(this);
    RowsGrid->installEventFilter(this);
    return RowsGrid;
}

void MainWindow::FitColumns() {
    // Auto widths: header and content; the view samples a bounded number of lines for the content.
    // The header's own measure leaves out the semi-bold its titles are drawn in (on Windows the titles
    // of an empty grid came out cut), so the title is measured here as it is drawn.
    QHeaderView* header = RowsGrid->horizontalHeader();
    QFont bold = header->font();
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics titles(bold);
    for (int column : {RowsModel::ColBarcode, RowsModel::ColGtin, RowsModel::ColSize}) {
        RowsGrid->resizeColumnToContents(column);
        const QString title =
            session_->GridRows()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        const int least = titles.horizontalAdvance(title) + 2 * kHeaderPadding + kHeaderSlack;
        if (header->sectionSize(column) < least) header->resizeSection(column, least);
    }
}

QWidget* MainWindow::BuildLegend() {
    auto* band = new QFrame(this);
    band->setObjectName("Legend");
    auto* flow = new FlowLayout(band, 22);
    flow->setContentsMargins(8, 6, 8, 6);
    const int last = static_cast<int>(std::size(kLegend)) - 1;
    for (int i = 0; i <= last; ++i) {
        auto* entry = new QWidget(band);
        auto* h = new QHBoxLayout(entry);
        h->setContentsMargins(0, 0, i == last ? 0 : 18, 0);
        h->setSpacing(6);
        auto* swatch = new QFrame(entry);
        swatch->setFixedSize(14, 14);
        swatch->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #9A9A9A;")
                                  .arg(ui::Argb(kLegend[i].color).name(QColor::HexRgb)));
        h->addWidget(swatch, 0, Qt::AlignVCenter);
        h->addWidget(MakeLabel(entry, nullptr, kLegend[i].text), 0, Qt::AlignVCenter);
        flow->addWidget(entry);
    }
    return band;
}

QWidget* MainWindow::BuildStatusBar() {
    StatusBar = new ui::StatusFrame(this);
    StatusBar->setObjectName("StatusBar");
    auto* h = new QHBoxLayout(StatusBar);
    h->setContentsMargins(10, 7, 10, 7);
    StatusText = MakeLabel(StatusBar, "StatusText", kReady);
    StatusText->setWordWrap(true);
    StatusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    h->addWidget(StatusText);
    announcement_ = new ui::Announcement(StatusBar);
    return StatusBar;
}

void MainWindow::Wire() {
    connect(BtnFind, &QPushButton::clicked, find_, [this] { find_->BtnFind_Click(); });
    connect(BtnAdd, &QPushButton::clicked, add_, [this] { add_->BtnAdd_Click(); });
    connect(BtnCollect, &QPushButton::clicked, collect_, [this] { collect_->BtnCollect_Click(); });
    connect(BtnUpdate, &QPushButton::clicked, update_, [this] { update_->BtnUpdate_Click(); });
    connect(BtnAll, &QPushButton::clicked, rows_, [this] { rows_->BtnAll_Click(); });
    connect(BtnNone, &QPushButton::clicked, rows_, [this] { rows_->BtnNone_Click(); });
    connect(session_->GridRows(), &RowsModel::CheckClicked, rows_,
            [this](int line) { rows_->RowCheck_Click(line); });
    connect(session_, &ui::CabinetSession::Counted, this,
            [this](int ticked) { SelInfo->setText(QStringLiteral("Отмечено: %1").arg(ticked)); });
    connect(gate_, &ui::BusyGate::Changed, this, &MainWindow::UpdateControls);
    connect(collect_, &ui::CollectCommand::Collected, this,
            [this](const HmCabinet& cabinet) { cabinets_->ShowCabinetFacts(cabinet); });
    connect(find_, &ui::FindCommand::ReportSaved, cabinets_, &ui::CabinetCommands::ShowReportTime);
    WireCabinetRow();
}

void MainWindow::WireCabinetRow() {
    connect(BtnAddCab, &QPushButton::clicked, cabinets_, [this] { cabinets_->BtnAddCab_Click(); });
    connect(BtnEditCab, &QPushButton::clicked, cabinets_, [this] { cabinets_->BtnEditCab_Click(); });
    connect(BtnDelCab, &QPushButton::clicked, cabinets_, [this] { cabinets_->BtnDelCab_Click(); });
    connect(CabBox, &QComboBox::currentIndexChanged, cabinets_, [this](int i) {
        cabinets_->CabBox_SelectionChanged(i);
        // A screen reader hears nothing of a closed box's new choice (Orca reads it only from a selection
        // of the box's list, which the toolkit does not offer): the chosen cabinet is said, unless the
        // change was refused.
        if (CabBox->hasFocus() && i >= 0 && CabBox->currentIndex() == i)
            announcement_->Say(CabBox->itemText(i));
    });
    connect(cabinets_, &ui::CabinetCommands::ListShown, this, [this](const QStringList& labels, int index) {
        const QSignalBlocker quiet(CabBox);
        CabBox->clear();
        CabBox->addItems(labels);
        CabBox->setCurrentIndex(index);
    });
    connect(cabinets_, &ui::CabinetCommands::SelectionRefused, this, [this](int index) {
        const QSignalBlocker quiet(CabBox);
        CabBox->setCurrentIndex(index);
    });
    connect(cabinets_, &ui::CabinetCommands::FactsShown, CabInfo, &QLabel::setText);
    connect(cabinets_, &ui::CabinetCommands::ReportShown, ReportInfo, &QLabel::setText);
    connect(cabinets_, &ui::CabinetCommands::ChoiceChanged, this, &MainWindow::UpdateControls);
    // With the last cabinet gone the focus waits where making a new one starts.
    connect(cabinets_, &ui::CabinetCommands::LastCabinetDeleted, this,
            [this] { BtnAddCab->setFocus(Qt::OtherFocusReason); });
}

void MainWindow::Status(std::string text, std::optional<bool> ok) {
    // A restore's words still on their way would come after this text and replace it.
    session_->RestoreWords().Bump();
    // A marketplace answer quoted in a failure may echo the cabinet's token, or run to megabytes.
    QMetaObject::invokeMethod(
        this, [this, text = ui::ShownText(text), ok] { ApplyStatus(text, ok); }, Qt::QueuedConnection);
}

void MainWindow::ApplyStatus(const QString& text, std::optional<bool> ok) {
    StatusText->setText(text);
    // A screen reader can read every report as the status bar's name. An outcome, success or failure,
    // is said at once wherever the focus is; progress stays quiet.
    StatusBar->setAccessibleName(text);
    if (ok == false) {
        QAccessibleEvent alert(StatusBar, QAccessible::Alert);
        ui::Raise(&alert);
    }
    if (ok) announcement_->Say(text);
    StatusBar->setProperty("tone", !ok   ? QStringLiteral("neutral")
                                   : *ok ? QStringLiteral("ok")
                                         : QStringLiteral("error"));
    StatusBar->style()->unpolish(StatusBar);
    StatusBar->style()->polish(StatusBar);
    StatusBar->update();
}

MainWindow::State MainWindow::CurrentState() const {
    State s;
    s.busy = gate_->IsBusy();
    s.collecting = gate_->Running() == ui::BusyGate::Work::Collect;
    s.changingCabinets = gate_->Running() == ui::BusyGate::Work::CabinetsChange;
    s.updating = gate_->Updating();
    s.cabinetChosen = session_->CurrentCabinet().has_value();
    return s;
}

void MainWindow::UpdateControls() {
    const State s = CurrentState();
    // Each button with what switches it off: the work that runs, or the want of a cabinet to work on.
    // Only the first moves the focus; a button off for want of a cabinet stays off when the work ends.
    // Every other control stays on: "Отметить все" and "Снять все" work on the rows whatever runs, and
    // the cabinet box refuses another choice itself while a command runs.
    const struct {
        QPushButton* button;
        bool running;
        bool noCabinet;
    } buttons[] = {
        {BtnFind, s.busy, !s.cabinetChosen},
        {BtnAdd, s.busy, !s.cabinetChosen},
        {BtnCollect, s.collecting || s.changingCabinets, false},
        {BtnUpdate, s.updating, false},
        {BtnAddCab, s.changingCabinets, false},
        {BtnEditCab, s.changingCabinets, !s.cabinetChosen},
        {BtnDelCab, s.changingCabinets, !s.cabinetChosen},
    };
    bool waitingStillOff = false;
    for (const auto& b : buttons) {
        // The window's focus, also while a dialog over it has the keyboard.
        if (b.running && b.button->isEnabled() && focusWidget() == b.button) {
            focusWaiting_ = b.button;
            RowsGrid->setFocus(Qt::OtherFocusReason);
        }
        b.button->setEnabled(!b.running && !b.noCabinet);
        if (b.button == focusWaiting_) waitingStillOff = b.running;
    }
    if (!focusWaiting_ || waitingStillOff) return;
    QPushButton* const button = focusWaiting_;
    focusWaiting_.clear();
    if (button->isEnabled() && focusWidget() == RowsGrid) button->setFocus(Qt::OtherFocusReason);
}

}  // namespace hm
