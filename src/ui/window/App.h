#pragma once
// The program's application object: the light theme, the shared styles every window uses, and the main
// window once the application is ready.
#include <QApplication>

#include <memory>

class QAbstractButton;

namespace hm {

class MainWindow;

class App : public QApplication {
public:
    App(int& argc, char** argv);

    // The theme, then the shared styles. Once, before any window is made.
    void Initialize();
    // The main window; the caller shows it.
    std::unique_ptr<MainWindow> OnFrameworkInitializationCompleted();

    // Marks one of the main action buttons: the "act" style and the hand cursor.
    static void MarkAct(QAbstractButton* button);
};

}  // namespace hm
