#pragma once
// What assistive technology (screen readers, desktop automation) reads of the main window beyond the
// toolkit's own: the result grid cell by cell, the status bar as a status bar, the main window as a
// window, the cabinet dialog's picture as a picture, and announcements that reach the user without
// moving the focus.
//
// The grid's cells are read as the user sees them: a tick box is a check box, ticked or not, named after
// its line, whose one action ticks the row as a click would; a GTIN with several options says so and how
// many, and opens its choice; the other cells are plain text with no action at all. Every line has a
// line header naming it, and every cell of a line has, as its description, what the line's colour and
// ⚠ mark say and the line's evidence. A highlighted line's cells are selected, as the blue is what a
// selection is to the eye.
#include <QFrame>
#include <QWidget>

#include <vector>

class QAccessibleEvent;
class QModelIndex;
class QTableView;

namespace hm::ui {

// Makes the types below, the result grid (RowsView) and the main window read as described above, and
// keeps every password box's text out of the accessibility events (GuardPasswordBoxEvents). Once per
// process; before the window is made, so no reader ever sees them otherwise.
void InstallAccessibility();

// The events the program raises itself go out through Raise: to the toolkit, and through it to the
// platform's bridge, whenever a reader listens. A listener set here hears them too, also while no reader
// is active (the toolkit then drops them: so it is in the tests), and it hears an announcement appear,
// which the toolkit reports by itself. Setting a listener gives back the one before, to be called on.
using EventListener = void (*)(QAccessibleEvent* event);
EventListener ListenToEvents(EventListener listener);
void Raise(QAccessibleEvent* event);

// The status bar's frame: a status bar to a screen reader, whatever its name.
class StatusFrame : public QFrame {
    Q_OBJECT

public:
    using QFrame::QFrame;
};

// A text said to a screen reader without taking the focus: a notification that shows with the text as
// its name, which readers present as it appears. Nothing of it is drawn and it takes no input.
class Announcement : public QWidget {
    Q_OBJECT

public:
    explicit Announcement(QWidget* parent);
    // Shows the text; the same text again is said again.
    void Say(const QString& text);
    // Nothing to say any more: hidden, with no name.
    void Clear();
};

// The focus event of the grid's current cell, for a grid that has just taken the focus: the toolkit's
// own names the grid as a whole.
void SayCurrentCellFocused(QTableView* grid);

// A cell's description has changed, for a reader that keeps what it read: raised before the cell takes
// the focus, as a reader may not be able to take the new text from the event of the cell it is on.
void SayDescriptionChanged(QTableView* grid, const QModelIndex& cell);

// What changed in the grid's lines during one event-loop turn, by line number.
struct LineChanges {
    std::vector<int> ticks;
    std::vector<int> highlights;
    std::vector<int> texts;  // the line's GTIN or marks: what its header and cells say
};

// The state changes of those lines: one event per tick cell and one per highlighted or unhighlighted
// line (on its cell in the current column), and the new names and descriptions of lines whose texts
// changed, so that a reader that keeps what it read hears of them. Past a burst's limit the table says
// it changed as a whole instead, and the current line's own changes still come one by one.
void SayLineChanges(QTableView* grid, LineChanges changes);

}  // namespace hm::ui
