/*
 * Builds the Qt application and runs the desktop program. Qt warnings, critical and fatal messages
 * go to the platform debug trace. The base font is set to 14 pixels, and to Inter at that size
 * when Inter is installed. The app is then initialised, and its main window is shown before the
 * event loop runs.
 */
#include "ui/Program.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>

#include "platform/Platform.h"
#include "ui/App.h"
#include "ui/MainWindow.h"

namespace hm::Program {

namespace {

void ToDebugTrace(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug and info messages are dropped; every other type is named by its level.
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    const char* level = type == QtWarningMsg ? "warning" : type == QtCriticalMsg ? "critical" : "fatal";
    Platform::DebugTrace(QStringLiteral("Qt %1: %2").arg(QLatin1String(level), message).toStdString());
}

void UseInterFont(App& app) {
    if (!QFontDatabase::families().contains(QStringLiteral("Inter"))) return;
    QFont font(QStringLiteral("Inter"));
    // BuildApp has already set 14 pixels; 14 is also used if the font is sized in points, where
    // pixelSize() gives -1.
    font.setPixelSize(app.font().pixelSize() > 0 ? app.font().pixelSize() : 14);
    app.setFont(font);
}

}  // namespace

std::unique_ptr<App> BuildApp(int& argc, char** argv) {
    // Installed before the App exists, so warnings raised while it is constructed also reach the
    // trace.
    qInstallMessageHandler(ToDebugTrace);
    auto app = std::make_unique<App>(argc, argv);
    QFont base = app->font();
    base.setPixelSize(14);
    app->setFont(base);
    UseInterFont(*app);
    app->Initialize();
    return app;
}

int RunDesktop(int argc, char** argv) {
    std::unique_ptr<App> app = BuildApp(argc, argv);
    std::unique_ptr<MainWindow> window = app->OnFrameworkInitializationCompleted();
    window->show();
    return app->exec();
}

}  // namespace hm::Program
