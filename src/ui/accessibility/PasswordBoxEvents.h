#pragma once
// What a password box (a line edit that does not show its text) tells assistive technology. Its
// accessible value is one "*" per character and its text interface reads empty, but the toolkit's line
// edit puts every typed, pasted, deleted or set character into its text-change events, which every
// program on the session's accessibility bus receives. Each such event goes out with one "*" in place
// of every character: a reader still hears that a character came or went, never which.

namespace hm::ui {

// Puts the guard in the toolkit's accessibility update path, in front of any handler there before. It
// also holds a line edit's caret and selection events back until the toolkit has said that the box took
// the focus, as a reader hears an arrival only from a focus event that comes first.
// Once per process, before the first password box gets text; InstallAccessibility does it. A handler
// installed before it (the tests' tap) gets every event as the guard lets it go.
void GuardPasswordBoxEvents();

}  // namespace hm::ui
