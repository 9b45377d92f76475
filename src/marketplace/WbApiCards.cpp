/*
 * Reads the cabinet's product cards through the content API's cards list, one POST per page of
 * 100, paced on the Content gate. ReadCardsPage moves a page's cards out of the answer and decides
 * from the answer's cursor whether another page follows. PageBody turns that cursor into the next
 * request. PresentGtinsIn picks the GTIN-14 codes that pass the GS1 check from the sizes of the
 * asked cards. The Async forms run the blocking calls on threads of their own through RunAsync.
 */
#include <unordered_set>
#include <utility>

#include "common/Endpoints.h"
#include "common/Text.h"
#include "marketplace/WbApi.h"
#include "marketplace/WbApiCore.h"
#include "storage/HmJson.h"

namespace hm::WbApi {

// Weights the first 13 digits 3, 1, 3, … from the left. "1000000000000" sums to 3 and needs check
// digit 7, giving "10000000000007". A sum of 30 gives (10 − 0) % 10 = 0, so the outer modulo turns
// a 10 into 0.
bool GtinCheckDigitOk(std::string_view text) noexcept {
    if (text.size() != 14 || !IsAsciiDigits(text)) return false;
    int sum = 0;
    for (std::size_t i = 0; i < 13; ++i) {
        const int digit = text[i] - '0';
        sum += i % 2 == 0 ? digit * 3 : digit;
    }
    return (10 - sum % 10) % 10 == text[13] - '0';
}

namespace {

constexpr int kPageLimit = 100;
// 200 pages of 100: the most cards the marketplace lists for one cabinet.
constexpr int kMaxPages = 200;

// Builds {"settings":{"cursor":{"limit":100,…},"filter":{"withPhoto":-1}}}. The first page sends
// no updatedAt or nmID, and each later page sends the pair read from the previous answer.
std::string PageBody(const std::optional<CardsCursor>& from) {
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

}  // namespace

std::vector<Json> Cards(const std::string& token, const CardsProgress& progress, std::stop_token stop) {
    std::vector<Json> cards;
    std::optional<CardsCursor> cursor;
    // An answer with no data (status 204 or a blank 200) ends the list. Progress hears the running
    // total after each page, e.g. 100, 200, 237.
    for (int page = 0; page < kMaxPages; ++page) {
        Answer answer = Core::Request(Endpoints::ContentApi(), "POST", "/content/v2/get/cards/list",
                                      PageBody(cursor), token, Gate::Content, 0.7, stop);
        if (!answer) break;
        CardsPage got = ReadCardsPage(std::move(*answer));
        cards.insert(cards.end(), std::make_move_iterator(got.cards.begin()),
                     std::make_move_iterator(got.cards.end()));
        if (progress) progress(cards.size());
        if (!got.next) break;
        cursor = std::move(got.next);
    }
    return cards;
}

std::set<std::string> PresentGtins(const std::string& token, const std::vector<std::int64_t>& cardIds,
                                   std::stop_token stop) {
    // Reads every card again on each call, with no progress, and only then filters by id.
    return PresentGtinsIn(Cards(token, {}, std::move(stop)), cardIds);
}

CardsPage ReadCardsPage(Json&& answer) {
    CardsPage page;
    Core::ObjectOf(answer);
    Json* list = answer.Find("cards");
    if (!list || !list->IsArray()) return page;
    Json::Array& got = list->AsArray();
    page.cards.assign(std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
    // A short page is the last one: 37 cards end the list even when the answer carries a cursor.
    if (page.cards.size() < static_cast<std::size_t>(kPageLimit)) return page;

    const Json* next = answer.Find("cursor");
    if (!next) return page;
    // Both are read before the stop test: a malformed id fails the read even on the last page.
    std::optional<std::string> updatedAt = JsonRead::LenientText(*next, "updatedAt");
    const std::int64_t nmId = JsonRead::LenientInt64(*next, "nmID").value_or(0);
    // A missing or empty updatedAt also ends the list, while a missing nmID only becomes 0 in the
    // next cursor.
    if (!updatedAt || updatedAt->empty()) return page;
    page.next = CardsCursor{std::move(*updatedAt), nmId};
    return page;
}

std::set<std::string> PresentGtinsIn(const std::vector<Json>& cards,
                                     const std::vector<std::int64_t>& cardIds) {
    // The set makes each id lookup a hash check. A card without a readable nmID counts as id 0 and
    // is kept only if 0 is asked.
    const std::unordered_set<std::int64_t> asked(cardIds.begin(), cardIds.end());
    std::set<std::string> present;
    for (const Json& card : cards) {
        const std::int64_t id = JsonRead::LenientInt64(card, "nmID").value_or(0);
        if (!asked.contains(id)) continue;
        const Json* sizes = card.Find("sizes");
        if (!sizes || !sizes->IsArray()) continue;
        for (const Json& size : sizes->AsArray()) {
            const Json* skus = size.Find("skus");
            if (!skus || !skus->IsArray()) continue;
            for (const Json& sku : skus->AsArray()) {
                const std::string_view code = JsonRead::TextOrNull(sku);
                // Codes are tested untrimmed, and a sku that is not a 14-digit text with a valid
                // check digit is skipped. The std::set drops repeats of the same card and code.
                if (GtinCheckDigitOk(code)) present.insert(std::to_string(id) + "|" + std::string(code));
            }
        }
    }
    return present;
}

std::future<std::vector<Json>> CardsAsync(std::string token, std::stop_token cancel) {
    return CardsAsync(std::move(token), CardsProgress(), std::move(cancel));
}

std::future<std::vector<Json>> CardsAsync(std::string token, CardsProgress progress, std::stop_token cancel) {
    return RunAsync([](const std::string& t, const CardsProgress& p,
                       std::stop_token stop) { return Cards(t, p, std::move(stop)); },
                    std::move(token), std::move(progress), std::move(cancel));
}

std::future<std::set<std::string>> PresentGtinsAsync(std::string token, std::vector<std::int64_t> cardIds,
                                                     std::stop_token cancel) {
    return RunAsync(PresentGtins, std::move(token), std::move(cardIds), std::move(cancel));
}

}  // namespace hm::WbApi
