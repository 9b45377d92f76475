// One page of the card error list as WbApi reads it. An answer that is not an object is refused as the wrong
// kind, and so is a batch that is not an object, after the refusals of the batches before it; every vendor
// code with at least one error text gives one refusal, in answer order; a next page is asked for only after a
// full page (100 batches) whose cursor says "next": true and names its time.
#include "FuzzSupport.h"
#include "marketplace/WbApi.h"

using namespace hm;

namespace {

std::optional<std::string> Text(const Json& element, std::string_view name) {
    const Json* v = element.Find(name);
    if (!v) return std::nullopt;
    if (v->IsString()) return v->AsString();
    if (v->IsNumber()) return v->NumberText();
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    const std::optional<Json> answer = fuzz::ReadJson(data, size);
    if (!answer) return 0;

    // The rules: the refusals before the first batch that is not an object, and whether there is one.
    std::vector<WbApi::CardRefusal> want;
    bool badBatch = !answer->IsObject();
    const Json* pageData = answer->Find("data");
    const Json* items = pageData && pageData->IsObject() ? pageData->Find("items") : nullptr;
    if (items && items->IsArray())
        for (const Json& item : items->AsArray()) {
            if (!item.IsObject()) {
                badBatch = true;
                break;
            }
            const Json* errors = item.Find("errors");
            if (!errors || !errors->IsObject()) continue;
            for (const Json::Member& vendor : errors->AsObject()) {
                WbApi::CardRefusal r;
                if (vendor.value.IsArray())
                    for (const Json& text : vendor.value.AsArray())
                        if (text.IsString()) r.Errors.push_back(text.AsString());
                if (r.Errors.empty()) continue;
                r.VendorCode = vendor.key;
                r.UpdatedAt = Text(item, "updatedAt").value_or("");
                want.push_back(std::move(r));
            }
        }

    std::vector<WbApi::CardRefusal> got;
    std::optional<WbApi::RefusalCursor> next;
    const bool read = fuzz::Guarded<JsonError>([&] { next = WbApi::ReadRefusalsPage(*answer, got); });
    fuzz::Check(read != badBatch, read ? "the error list took a batch that is not an object"
                                       : "the error list refused an answer its rules take");
    fuzz::Check(got.size() == want.size(),
                "the error list gave another number of refusals than the answer holds");
    for (std::size_t i = 0; i < got.size(); ++i) {
        fuzz::Check(got[i].VendorCode == want[i].VendorCode && got[i].Errors == want[i].Errors &&
                        got[i].UpdatedAt == want[i].UpdatedAt,
                    "a refusal is not the answer's", got[i].VendorCode);
        fuzz::Check(!got[i].Errors.empty(), "a refusal without an error text");
    }
    if (!read) return 0;

    const Json* cursor = pageData && pageData->IsObject() ? pageData->Find("cursor") : nullptr;
    const Json* more = cursor && cursor->IsObject() ? cursor->Find("next") : nullptr;
    const bool goOn = items && items->IsArray() && items->AsArray().size() >= 100 && more && more->IsBool() &&
                      more->AsBool() && Text(*cursor, "updatedAt").has_value();
    fuzz::Check(next.has_value() == goOn, "the error list's end is not where its rules put it");
    if (next)
        fuzz::Check(
            next->updatedAt == *Text(*cursor, "updatedAt") && next->batchUuid == Text(*cursor, "batchUUID"),
            "the next page does not start at the answer's cursor");
    return 0;
}
