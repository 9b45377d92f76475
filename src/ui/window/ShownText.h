#pragma once
// What the window shows of a text it did not write itself (a marketplace answer, a stored name): never a
// secret, and never more than fits on a screen. A label shapes all of the text it holds, every line it
// wraps into, on the UI thread: a refusal of a few megabytes froze the window for minutes.
#include <QString>

#include <string_view>

namespace hm::ui {

// The most UTF-16 units of one text the status bar or a label shows: about a screen of wrapped lines.
inline constexpr qsizetype kShownTextMax = 800;
// Of a longer text, its start and its end (where a report names the log that holds the whole).
inline constexpr qsizetype kShownTailMax = 200;

// The text with its secrets masked (SecretMask::Mask); a text longer than kShownTextMax keeps its start
// and its last kShownTailMax units with " … " between them. From any thread.
QString ShownText(std::string_view text);
QString ShownText(const QString& text);

}  // namespace hm::ui
