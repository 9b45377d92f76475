#pragma once
// How hm-stand-in is told to stop: SIGTERM, SIGINT or SIGHUP on Linux, Ctrl+C, Ctrl+Break or the console
// closing on Windows, and everywhere the end of its standard input when that is a pipe, socket or terminal.

namespace hm::test {

// Called before any thread starts: on Linux the signals are blocked there, so that every thread inherits
// the mask and only WaitForStop sees them.
void PrepareStop();
// Returns once the program is told to stop.
void WaitForStop();

}  // namespace hm::test
