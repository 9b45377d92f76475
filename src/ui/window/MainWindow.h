#pragma once
// The program's one main window: it lays out the cabinet row, the command row, the result grid, the
// colour legend and the status bar, owns the status bar and the grid's keys, and wires the rest: what
// the commands share is one CabinetSession, what the window is busy with one BusyGate, and each command
// an object of its own that reports through Status, the commands' one report channel. Which controls
// are on follows from the gate and the cabinet choice, in UpdateControls alone.
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "ui/commands/BusyGate.h"
#include "ui/commands/Command.h"

class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QTableView;

namespace hm {

namespace ui {
class AddCommand;
class Announcement;
class CabinetCommands;
class CabinetSession;
class CollectCommand;
class FindCommand;
class RowCommands;
class UpdateCommand;
}  // namespace ui

class MainWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "Hollowmere — сопоставление баркод → GTIN";
    static constexpr const char* kReady = "Готов к работе.";
    // The window's size where the screen has room for it, and the least it can be made.
    static constexpr QSize kStartSize{1180, 720};
    static constexpr QSize kMinimumSize{900, 520};

    MainWindow();
    ~MainWindow() override;

    // Find, Add, Collect or a change of the cabinets runs.
    bool IsBusy() const noexcept { return gate_->IsBusy(); }

    // Shows the text in the status bar, green for true, red for false, grey for none. From any thread;
    // the change is posted to the UI thread every time, so the last call wins.
    void Status(std::string text, std::optional<bool> ok = std::nullopt);
    // Re-reads the cabinets and selects the first one of that name, else the first one.
    void LoadCabinets(const std::optional<std::string>& name = std::nullopt);

protected:
    void closeEvent(QCloseEvent* event) override;
    // The first show sizes and places the window on the screen it shows on.
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    QWidget* BuildCabinetRow();
    QWidget* BuildCommandRow();
    QWidget* BuildGrid();
    QWidget* BuildLegend();
    QWidget* BuildStatusBar();
    void ApplyStatus(const QString& text, std::optional<bool> ok);
    // Status for the commands and their background steps: callable from any thread, also after the
    // window has gone (the text is then dropped), so a step need not hold on to the window itself.
    ui::StatusSink MakeStatusSink();
    void FitColumns();

    // What decides which controls are on.
    struct State {
        bool busy = false;              // a long command runs: Find, Add, Collect or a cabinets change
        bool collecting = false;        // that command is Collect
        bool changingCabinets = false;  // that command changes the cabinets file
        bool updating = false;          // the update's check or download runs, beside any of them
        bool cabinetChosen = false;  // there is a cabinet for Find, Add, «Правка» and «Удалить»
    };
    State CurrentState() const;
    // Sets every control from the state, and moves the focus that a running command took from its
    // button: it waits in the grid, never on the next command's button, which a second key press would
    // start, and goes back to its button once that command has ended, unless the user has taken it
    // elsewhere meanwhile. The state is read afresh on every call, so the order in which its parts
    // change does not matter.
    void UpdateControls();

    // A press on a line highlights every row holding its GTIN.
    void RowsGrid_PointerPressed(QMouseEvent* event);
    // The keyboard's own ways in the grid: Enter presses the current line, F4 or Alt+Down opens the
    // line's GTIN choice (Space and F2 too, on the GTIN cell), Ctrl+Tab leaves the grid like Tab.
    bool RowsGrid_KeyPressed(const QKeyEvent* event);
    bool OpenChoice(int line);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The controls to the commands, and the commands' signals to the controls.
    void Wire();
    void WireCabinetRow();

    // The controls, each carrying its name as its objectName (the tests and assistive technologies find
    // them by it).
    QPushButton* BtnAddCab = nullptr;
    QPushButton* BtnEditCab = nullptr;
    QPushButton* BtnDelCab = nullptr;
    QComboBox* CabBox = nullptr;
    QLabel* CabInfo = nullptr;
    QLabel* ReportInfo = nullptr;
    QPushButton* BtnFind = nullptr;
    QPushButton* BtnAdd = nullptr;
    QPushButton* BtnCollect = nullptr;
    QPushButton* BtnAll = nullptr;
    QPushButton* BtnNone = nullptr;
    QPushButton* BtnUpdate = nullptr;
    QLabel* SelInfo = nullptr;
    QTableView* RowsGrid = nullptr;
    QFrame* StatusBar = nullptr;
    QLabel* StatusText = nullptr;

    // What the window is busy with.
    ui::BusyGate* gate_ = nullptr;
    ui::CabinetSession* session_ = nullptr;
    ui::FindCommand* find_ = nullptr;
    ui::AddCommand* add_ = nullptr;
    ui::CollectCommand* collect_ = nullptr;
    ui::UpdateCommand* update_ = nullptr;
    ui::CabinetCommands* cabinets_ = nullptr;
    ui::RowCommands* rows_ = nullptr;
    // Errors and the ends of commands, said to a screen reader as they are shown.
    ui::Announcement* announcement_ = nullptr;
    // The button whose focus waits in the grid while the command that switched it off runs.
    QPointer<QPushButton> focusWaiting_;
    bool placed_ = false;  // sized and placed on its screen by the first show
    struct StatusRelay;
    std::shared_ptr<StatusRelay> statusRelay_;
};

}  // namespace hm
