// The window's tests run with the program's own application object and theme, offscreen unless a
// platform is chosen (QT_QPA_PLATFORM=xcb under Xvfb, to look at them).
//
// Offscreen, the desktop is three virtual screens side by side: a roomy one, where windows open, and the
// two small ones of the geometry tests: 1024×600, and 1920×1032 at 200 % (a laptop's screen without
// its task bar), which leaves 960×516 to the window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include "AccessibilityTap.h"
#include "ui/window/App.h"
#include "ui/window/Program.h"

namespace {

constexpr const char* kScreens = R"({"screens": [
    {"name": "1-wide", "x": 0, "y": 0, "width": 1920, "height": 1200},
    {"name": "2-small", "x": 1920, "y": 0, "width": 1024, "height": 600},
    {"name": "3-small-200", "x": 2944, "y": 0, "width": 1920, "height": 1032, "logicalDpi": 192}
]})";

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The toolkit wants a private runtime folder; a test machine often has none.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // The platform's options are separated by colons, so the screens' file is named by a path without
    // one: relative, in a folder made in the working folder (a Windows path starts with a drive's colon).
    QTemporaryDir screens(QStringLiteral("hm-screens-XXXXXX"));
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        QFile file(QStringLiteral("%1/screens.json")
                       .arg(QDir(QDir::currentPath()).relativeFilePath(screens.path())));
        if (file.open(QIODevice::WriteOnly) && file.write(kScreens) > 0) {
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.fileName().toLocal8Bit());
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    // Before the window's own accessibility guard, so that the tap sees what the guard lets go.
    hm::test::InstallAccessibilityTap();
    const auto app = hm::Program::BuildApp(argc, argv);
    return RUN_ALL_TESTS();
}
