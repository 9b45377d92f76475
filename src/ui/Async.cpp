#include "ui/Async.h"

namespace hm::ui {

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
