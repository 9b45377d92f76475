#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace hm {

// One GTIN choice of a result row. A row and whoever shows its choices (the grid's choice box, the
// check dialog) share the same option objects, so the chosen option is recognised by identity.
struct GtinOption {
    std::string Gtin;
    std::string Sources;  // passing source names, as the merge joined them
    std::int32_t Confirm = 0;

    // What a choice box shows for the option.
    const std::string& DisplayText() const noexcept { return Gtin; }
};

using GtinOptionPtr = std::shared_ptr<GtinOption>;

inline GtinOptionPtr MakeOption(std::string gtin, std::int32_t confirm, std::string sources) {
    return std::make_shared<GtinOption>(GtinOption{std::move(gtin), std::move(sources), confirm});
}

}  // namespace hm
