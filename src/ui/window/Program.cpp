#include "ui/window/Program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QString>

#include <cstdlib>

#include "common/SecretMask.h"
#include "platform/Platform.h"
#include "ui/commands/Async.h"
#include "ui/window/App.h"
#include "ui/window/MainWindow.h"

namespace hm::Program {

namespace {

void ToDebugTrace(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    const char* level = type == QtWarningMsg ? "warning" : type == QtCriticalMsg ? "critical" : "fatal";
    Platform::DebugTrace(
        SecretMask::Mask(QStringLiteral("Qt %1: %2").arg(QLatin1String(level), message).toStdString()));
}

// The program's own font when the system has it or the program's folder carries it (the Windows
// program's does, in "fonts"), else the default; 14 pixels either way.
void SetFont(App& app) {
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QFileInfo& file :
         folder.entryInfoList({QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files, QDir::Name))
        QFontDatabase::addApplicationFont(file.absoluteFilePath());
    QFont font = app.font();
    if (QFontDatabase::families().contains(QStringLiteral("Inter"))) font.setFamily(QStringLiteral("Inter"));
    font.setPixelSize(14);
    app.setFont(font);
}

}  // namespace

std::unique_ptr<App> BuildApp(int& argc, char** argv) {
    qInstallMessageHandler(ToDebugTrace);
    auto app = std::make_unique<App>(argc, argv);
    SetFont(*app);
    app->Initialize();
    return app;
}

int RunDesktop(int argc, char** argv) {
    std::unique_ptr<App> app = BuildApp(argc, argv);
    std::unique_ptr<MainWindow> window = app->OnFrameworkInitializationCompleted();
    window->show();
    const int code = app->exec();
    window.reset();  // its saves are on the disk once it is gone
    // A background step still running (a marketplace call, a collection) is not waited for: the process
    // ends with it, as the window's commands promise. Everything they keep is written as it happens.
    if (ui::BackgroundPool().activeThreadCount() > 0) std::_Exit(code);
    return code;
}

}  // namespace hm::Program
