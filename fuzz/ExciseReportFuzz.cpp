// The excise-report answer as WbApi reads it. An answer that is not an object, or whose "response" is not
// one, is refused as the wrong kind, an "nm_id" with a fraction as a format error; otherwise every element of
// "response"."data" gives one row in order: the barcode trimmed, the short code untouched, the card id read
// leniently, texts also from numbers.
#include "FuzzSupport.h"
#include "marketplace/WbApi.h"

using namespace hm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    const std::optional<Json> answer = fuzz::ReadJson(data, size);
    if (!answer) return 0;

    const Json* response = answer->Find("response");
    const Json* lines = response ? response->Find("data") : nullptr;
    const bool wrongKind = !answer->IsObject() || (response && !response->IsObject());
    bool badId = false;
    if (!wrongKind && lines && lines->IsArray())
        for (const Json& line : lines->AsArray())
            if (const Json* id = line.Find("nm_id"); id && id->IsNumber() && !id->ToInt64()) badId = true;

    std::vector<ExciseRow> rows;
    bool format = false;
    const bool read = fuzz::Guarded<JsonError, FormatError>([&] {
        try {
            rows = WbApi::ReadExciseReport(*answer);
        } catch (const FormatError&) {
            format = true;
            throw;
        }
    });
    if (!read) {
        fuzz::Check(format ? badId && !wrongKind : wrongKind, "the report refused an answer its rules take");
        return 0;
    }
    fuzz::Check(!wrongKind && !badId, "the report took an answer its rules refuse");

    const std::size_t count = lines && lines->IsArray() ? lines->AsArray().size() : 0;
    fuzz::Check(rows.size() == count, "the report has another number of rows than the answer");
    for (std::size_t i = 0; i < count; ++i) {
        const Json& line = lines->AsArray()[i];
        const ExciseRow& r = rows[i];
        fuzz::Check(r.Barcode == Trim(fuzz::TextOf(line, "barcode")),
                    "a barcode is not the answer's, trimmed", r.Barcode);
        fuzz::Check(
            r.ExciseShort == fuzz::TextOf(line, "excise_short") && r.Srid == fuzz::TextOf(line, "srid"),
            "a report text is not the answer's", r.ExciseShort);
        std::int64_t id = 0;
        if (const Json* v = line.Find("nm_id"))
            id = v->IsNumber()   ? *v->ToInt64()
                 : v->IsString() ? ParseInt64(TrimView(v->AsString())).value_or(0)
                                 : 0;
        fuzz::Check(r.NmId == id, "a card id is not the answer's", std::to_string(r.NmId));
    }
    return 0;
}
