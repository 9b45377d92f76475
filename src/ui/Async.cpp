#include "ui/Async.h"

namespace hm::ui {

QThreadPool& BackgroundPool() {
    // Never destroyed: destroying a pool waits for its threads.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(16);
        return p;
    }();
    return *pool;
}

QThreadPool& SavePool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        // One thread: a later save never overtakes an earlier one.
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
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
