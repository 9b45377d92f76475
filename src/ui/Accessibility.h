#pragma once
// What assistive technology (screen readers, desktop automation) reads of the main window beyond the
// toolkit's own: the result grid cell by cell, and the status bar as a status bar.
//
// The grid's cells are read as the user sees them: a tick box is a check box, ticked or not, whose one
// action ticks the row as a click would; a GTIN with several options says so and how many, and opens its
// choice; the other cells are plain text with no action at all. Every cell of a line has the line's
// evidence as its description.

namespace hm::ui {

// Makes the grid named "RowsGrid" and the frame named "StatusBar" read as described above, and keeps
// every password box's text out of the accessibility events (GuardPasswordBoxEvents). Once per process;
// before the window is made, so no reader ever sees them otherwise.
void InstallAccessibility();

}  // namespace hm::ui
