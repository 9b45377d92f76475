/*
 * Sets up the application object. The constructor registers the resources, names the program and
 * gives it its icon. Initialize then sets the Fusion style, a fixed light palette and the shared
 * style sheet read from the resources, so it has to run before any window is made for them to
 * reach that window. OnFrameworkInitializationCompleted makes the main window and hands it to the
 * caller. MarkAct lets the style sheet pick out the main action buttons by their "act" class.
 */
#include "ui/window/App.h"

#include <QAbstractButton>
#include <QFile>
#include <QPalette>
#include <QStyleFactory>

#include "ui/grid/Brushes.h"
#include "ui/window/MainWindow.h"

// The resources live in a static library, so nothing registers them until this runs.
static void RegisterResources() {
    Q_INIT_RESOURCE(Resources);
}

namespace hm {

namespace {

// Light whatever the desktop's own theme is, so the program looks the same on every machine.
QPalette LightPalette() {
    QPalette p;
    const QColor text(0x1F, 0x1F, 0x1F);
    p.setColor(QPalette::Window, ui::Argb(ui::Brushes::Window));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0xF3, 0xF3, 0xF3));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xE3, 0xE3, 0xE3));
    p.setColor(QPalette::Mid, QColor(0xA0, 0xA0, 0xA0));
    p.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Shadow, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Highlight, QColor(0x00, 0x67, 0xC0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xF2));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Link, QColor(0x1A, 0x5F, 0xB4));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8A, 0x8A, 0x8A));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x8A, 0x8A, 0x8A));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9A, 0x9A, 0x9A));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0xE6, 0xE6, 0xE6));
    return p;
}

}  // namespace

App::App(int& argc, char** argv) : QApplication(argc, argv) {
    // Has to come first: the icon below and the style sheet in Initialize are read from ":/" paths
    // that exist only once the resources are registered.
    RegisterResources();
    setApplicationName(QStringLiteral("Hollowmere"));
    setApplicationVersion(QStringLiteral(HM_VERSION));
    setWindowIcon(QIcon(QStringLiteral(":/app.ico")));
}

void App::Initialize() {
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    setPalette(LightPalette());
    QFile sheet(QStringLiteral(":/ui/App.qss"));
    // A sheet that cannot be opened is passed over without a word, and the windows then have only
    // the palette.
    if (sheet.open(QIODevice::ReadOnly)) setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

std::unique_ptr<MainWindow> App::OnFrameworkInitializationCompleted() {
    return std::make_unique<MainWindow>();
}

void App::MarkAct(QAbstractButton* button) {
    // A dynamic property, so a style sheet selector on [class="act"] can match the button.
    button->setProperty("class", QStringLiteral("act"));
    button->setCursor(Qt::PointingHandCursor);
}

}  // namespace hm
