#pragma once
// The desktop start of the program entry: the application, its font and its log sink, then the main
// window and the event loop.
#include <memory>

namespace hm {
class App;
}

namespace hm::Program {

// The configured application, not yet running: the theme and styles applied, the Inter font chosen
// when the system has it, and the toolkit's warnings and worse sent to the platform's debug output.
// argc must outlive the application.
std::unique_ptr<App> BuildApp(int& argc, char** argv);

// Runs the desktop application until its last window closes; returns the exit code it ended with.
int RunDesktop(int argc, char** argv);

}  // namespace hm::Program
