#pragma once
// The JSON forms of the records the program stores in its files or sends in request bodies. Writing is
// compact, every key of a record in its declared order, texts escaped as WriteJson does. Reading is
// strict: the whole text must be one JSON value; keys match exactly and unknown ones are skipped; the
// later of two equal keys wins; text fields take strings, numbers take JSON numbers of the field's
// width, flags take true/false; null sets a text or list to nothing and is an error for a number or a
// flag. A read of the text null gives nothing; every mismatch throws JsonError and gives no value.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Json.h"
#include "storage/ExciseCacheFile.h"
#include "storage/FindCacheFile.h"
#include "storage/HmCabinet.h"
#include "storage/HmReleaseInfo.h"
#include "storage/OrdersBody.h"

namespace hm::HmJson {

// "gtin_excise.json"
std::string WriteExciseCacheFile(const ExciseCacheFile& file);
std::optional<ExciseCacheFile> ReadExciseCacheFile(std::string_view text);

// "find_cache.json"
std::string WriteFindCacheFile(const FindCacheFile& file);
std::optional<FindCacheFile> ReadFindCacheFile(std::string_view text);

// "cabinets.json": the caller puts the protected tokens in first. LockedToken is not part of the form.
std::string WriteListHmCabinet(const std::vector<HmCabinet>& cabinets);

// The update manifest.
std::optional<HmReleaseInfo> ReadHmReleaseInfo(std::string_view text);
std::string WriteHmReleaseInfo(const HmReleaseInfo& info);

// {"orders":[...]}
std::string WriteOrdersBody(const OrdersBody& body);

// The two open forms of request bodies: a text-keyed map of values (a Json object) and a list of
// values (a Json array), assembled by the caller from Json values. A null value writes null; any other
// top kind is refused with JsonError, as is nesting deeper than 64.
std::string WriteDictionaryStringObject(const Json& map);
std::string WriteListObject(const Json& list);

}  // namespace hm::HmJson
