#pragma once
// Marking-code normalisation: every order mark is compared and stored in one short form,
// "01" + GTIN + "21" + serial, without control characters, edge white space or the crypto tail.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Json.h"

namespace hm::HmExtract {

std::string NormalizeKiz(std::optional<std::string_view> raw);
// A sticker number from text; 0 for anything that is not a decimal signed 64-bit integer.
std::int64_t NormMetka(std::optional<std::string_view> text) noexcept;
// A marking code from a meta value: a string, or the first non-empty string of an array.
std::string KizFromSgtin(const Json* value);
// The "sgtin" entry of an archive order's "metaDetails" list.
std::string MetaDetailsSgtin(const Json& order);

}  // namespace hm::HmExtract
