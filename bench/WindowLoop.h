#pragma once
// The window benches drive the real event loop: until a condition holds, until what is posted has run,
// and the process's peak memory afterwards.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>
#include <QtGlobal>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "ui/commands/CabinetSession.h"

namespace bench {

// Offscreen unless a platform is chosen, and a private runtime folder when the machine has none (the
// folder must outlive the application).
inline void PrepareToolkit(const QTemporaryDir& runtime) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
}

// Runs the event loop until the condition holds; false when it still fails after the patience.
inline bool RunUntil(const std::function<bool()>& condition,
                     std::chrono::steady_clock::duration patience = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents();
    }
    return true;
}

inline void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A part of the window by its name, as the tests find it.
template <class T>
T& Part(const QObject& window, const char* name) {
    T* part = window.findChild<T*>(QString::fromUtf8(name));
    if (!part) std::abort();
    return *part;
}

inline hm::ui::CabinetSession& SessionOf(const QObject& window) {
    return Part<hm::ui::CabinetSession>(window, "CabinetSession");
}

inline double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace bench
