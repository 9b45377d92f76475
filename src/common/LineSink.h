#pragma once
#include <functional>
#include <string_view>

namespace hm {
// An optional receiver of report lines; empty means nobody listens.
using LineSink = std::function<void(std::string_view)>;

inline void Emit(const LineSink& sink, std::string_view line) {
    if (sink) sink(line);
}
}  // namespace hm
