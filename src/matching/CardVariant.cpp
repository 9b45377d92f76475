/*
 * Builds the display texts of a variant: CardName and SizeText both go through Both, which trims
 * its two parts and adds the second in the given brackets only when both are non-empty.
 */
#include "matching/CardVariant.h"

#include "common/Text.h"

namespace hm {

namespace {

std::string Both(std::string_view first, std::string_view second, std::string_view open,
                 std::string_view close) {
    first = TrimView(first);
    second = TrimView(second);
    // Given TechSize " M " and WbSize "44", the result is "M (44)"; when TechSize is blank, the
    // result is just "44".
    if (first.empty()) return std::string(second);
    if (second.empty()) return std::string(first);
    std::string out(first);
    out += open;
    out += second;
    out += close;
    return out;
}

}  // namespace

std::string CardVariant::CardName() const {
    return Both(Title, Color, " ", "");
}

std::string CardVariant::SizeText() const {
    return Both(TechSize, WbSize, " (", ")");
}

}  // namespace hm
