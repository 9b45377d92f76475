// The window's tests run with the program's own application object and theme, offscreen unless a
// platform is chosen (QT_QPA_PLATFORM=xcb under Xvfb, to look at them).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtGlobal>

#include "ui/App.h"
#include "ui/Program.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The toolkit wants a private runtime folder; a test machine often has none.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const auto app = hm::Program::BuildApp(argc, argv);
    return RUN_ALL_TESTS();
}
