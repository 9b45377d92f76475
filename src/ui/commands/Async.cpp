#include "ui/commands/Async.h"

#include "common/SecretMask.h"
#include "platform/Platform.h"

namespace hm::ui {

namespace {

// Pools are never destroyed: destroying one waits for its threads.
QThreadPool* NewPool(int threads) {
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    return pool;
}

}  // namespace

QThreadPool& BackgroundPool() {
    static QThreadPool* const pool = NewPool(16);
    return *pool;
}

QThreadPool& SavePool() {
    // One thread: a later save never overtakes an earlier one.
    static QThreadPool* const pool = NewPool(1);
    return *pool;
}

void ReportEscaped(QObject* context, const std::exception_ptr& error) noexcept {
    try {
        Platform::DebugTrace(SecretMask::Mask("unhandled failure in the window: " + MessageOf(error)));
    } catch (...) {
    }
    if (auto* sink = dynamic_cast<EscapeSink*>(context)) sink->Escaped(error);
}

std::string MessageOf(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "неизвестная ошибка";
}

}  // namespace hm::ui
