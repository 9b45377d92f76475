#include <unordered_set>
#include <utility>

#include "common/Endpoints.h"
#include "marketplace/WbApi.h"
#include "marketplace/WbApiCore.h"
#include "storage/HmJson.h"

namespace hm::WbApi {

namespace {

constexpr int kPageLimit = 100;
// 200 pages of 100: the most cards the marketplace lists for one cabinet.
constexpr int kMaxPages = 200;

struct Cursor {
    std::string updatedAt;
    std::int64_t nmId = 0;
};

std::string PageBody(const std::optional<Cursor>& from) {
    Json cursor = Json::MakeObject();
    cursor.Add("limit", kPageLimit);
    if (from) {
        cursor.Add("updatedAt", from->updatedAt);
        cursor.Add("nmID", from->nmId);
    }
    Json filter = Json::MakeObject();
    filter.Add("withPhoto", -1);
    Json settings = Json::MakeObject();
    settings.Add("cursor", std::move(cursor));
    settings.Add("filter", std::move(filter));
    Json body = Json::MakeObject();
    body.Add("settings", std::move(settings));
    return HmJson::WriteDictionaryStringObject(body);
}

std::vector<Json> Cards(const std::string& token, std::stop_token stop) {
    std::vector<Json> cards;
    std::optional<Cursor> cursor;
    for (int page = 0; page < kMaxPages; ++page) {
        Answer answer = Core::Request(Endpoints::ContentApi(), "POST", "/content/v2/get/cards/list",
                                      PageBody(cursor), token, Gate::Content, 0.7, stop);
        if (!answer) break;
        Core::ObjectOf(*answer);
        Json* list = answer->Find("cards");
        if (!list || !list->IsArray()) break;
        Json::Array& got = list->AsArray();
        const std::size_t count = got.size();
        cards.insert(cards.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
        if (count < static_cast<std::size_t>(kPageLimit)) break;

        const Json* next = answer->Find("cursor");
        if (!next) break;
        std::optional<std::string> updatedAt = Str(*next, "updatedAt");
        if (!updatedAt || updatedAt->empty()) break;
        cursor = Cursor{std::move(*updatedAt), Long(*next, "nmID").value_or(0)};
    }
    return cards;
}

std::set<std::string> PresentGtins(const std::string& token, const std::vector<std::int64_t>& cardIds,
                                   std::stop_token stop) {
    const std::unordered_set<std::int64_t> asked(cardIds.begin(), cardIds.end());
    std::set<std::string> present;
    for (const Json& card : Cards(token, std::move(stop))) {
        const std::int64_t id = Long(card, "nmID").value_or(0);
        if (!asked.contains(id)) continue;
        const Json* sizes = card.Find("sizes");
        if (!sizes || !sizes->IsArray()) continue;
        for (const Json& size : sizes->AsArray()) {
            const Json* skus = size.Find("skus");
            if (!skus || !skus->IsArray()) continue;
            for (const Json& sku : skus->AsArray()) {
                const std::string_view code = JsonRead::TextOrNull(sku);
                if (GtinCheckDigitOk(code)) present.insert(std::to_string(id) + "|" + std::string(code));
            }
        }
    }
    return present;
}

}  // namespace

std::future<std::vector<Json>> CardsAsync(std::string token, std::stop_token cancel) {
    return std::async(std::launch::async, Cards, std::move(token), std::move(cancel));
}

std::future<std::set<std::string>> PresentGtinsAsync(std::string token, std::vector<std::int64_t> cardIds,
                                                     std::stop_token cancel) {
    return std::async(std::launch::async, PresentGtins, std::move(token), std::move(cardIds),
                      std::move(cancel));
}

}  // namespace hm::WbApi
