// One page of the cards list and the GTIN presence check over its cards, as WbApi reads them. A page that is
// not an object is refused as the wrong kind; its cards are those of "cards" in order; a next page is asked
// for only after a full page (100 cards) whose cursor names where it starts. The presence check gives
// "<nmID>|<GTIN>" for every valid GTIN-14, exactly as written, in the asked cards' sizes.
#include <set>

#include "FuzzSupport.h"
#include "marketplace/WbApi.h"

using namespace hm;

namespace {

std::optional<std::int64_t> LenientId(const Json& element, std::string_view name, bool& bad) {
    const Json* v = element.Find(name);
    if (!v) return std::nullopt;
    if (v->IsString()) return ParseInt64(TrimView(v->AsString()));
    if (!v->IsNumber()) return std::nullopt;
    if (!v->ToInt64()) bad = true;
    return v->ToInt64();
}

void CheckPage(const Json& answer) {
    const Json* list = answer.Find("cards");
    const Json* cursor = answer.Find("cursor");
    const bool full = list && list->IsArray() && list->AsArray().size() >= 100;
    const Json* updatedAt = cursor ? cursor->Find("updatedAt") : nullptr;
    std::string at;
    if (updatedAt && updatedAt->IsString()) at = updatedAt->AsString();
    if (updatedAt && updatedAt->IsNumber()) at = updatedAt->NumberText();
    bool badId = false;
    const std::optional<std::int64_t> nmId =
        full && !at.empty() ? LenientId(*cursor, "nmID", badId) : std::nullopt;

    WbApi::CardsPage page;
    bool format = false;
    const bool read = fuzz::Guarded<JsonError, FormatError>([&] {
        try {
            page = WbApi::ReadCardsPage(Json(answer));
        } catch (const FormatError&) {
            format = true;
            throw;
        }
    });
    if (!read) {
        fuzz::Check(format ? answer.IsObject() && badId : !answer.IsObject(),
                    "the cards page refused an answer its rules take");
        return;
    }
    fuzz::Check(answer.IsObject() && !badId, "the cards page took an answer its rules refuse");
    const Json::Array none;
    const Json::Array& cards = list && list->IsArray() ? list->AsArray() : none;
    fuzz::Check(page.cards == cards, "the page's cards are not the answer's");
    fuzz::Check(page.next.has_value() == (full && !at.empty()),
                "the page's end is not where its rules put it");
    if (page.next)
        fuzz::Check(page.next->updatedAt == at && page.next->nmId == nmId.value_or(0),
                    "the next page does not start at the answer's cursor", at);
}

void CheckPresence(const std::vector<Json>& cards) {
    // Every other card is asked for, so cards that were not asked are among them too.
    std::vector<std::int64_t> asked;
    bool badId = false, badCode = false;
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        ids.push_back(LenientId(cards[i], "nmID", badId).value_or(0));
        if (i % 2 == 0) asked.push_back(ids.back());
    }
    std::set<std::string> want;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (std::find(asked.begin(), asked.end(), ids[i]) == asked.end()) continue;
        const Json* sizes = cards[i].Find("sizes");
        if (!sizes || !sizes->IsArray()) continue;
        for (const Json& size : sizes->AsArray()) {
            const Json* skus = size.Find("skus");
            if (!skus || !skus->IsArray()) continue;
            for (const Json& code : skus->AsArray()) {
                if (!code.IsNull() && !code.IsString()) badCode = true;
                if (code.IsString() && WbApi::GtinCheckDigitOk(code.AsString()))
                    want.insert(std::to_string(ids[i]) + "|" + code.AsString());
            }
        }
    }

    std::set<std::string> got;
    bool format = false;
    const bool read = fuzz::Guarded<JsonError, FormatError>([&] {
        try {
            got = WbApi::PresentGtinsIn(cards, asked);
        } catch (const FormatError&) {
            format = true;
            throw;
        }
    });
    if (!read) {
        // With both faults in the cards, whichever the reading meets first is the one it reports.
        fuzz::Check(format ? badId : badCode, "the presence check refused cards its rules take");
        return;
    }
    fuzz::Check(!badId && !badCode, "the presence check took cards its rules refuse");
    fuzz::Check(got == want, "the presence check found other pairs than the asked cards hold");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Setup();
    const std::optional<Json> answer = fuzz::ReadJson(data, size);
    if (!answer) return 0;
    CheckPage(*answer);
    const Json* list = answer->Find("cards");
    if (list && list->IsArray()) CheckPresence(list->AsArray());
    return 0;
}
