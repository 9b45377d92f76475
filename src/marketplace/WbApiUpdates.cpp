/*
 * Sends card updates to the content API and reads back the marketplace's list of refused updates,
 * page by page. CardsUpdate first paces the update gate to 6.5 s, then posts all bodies in one
 * request. It turns the answer's error flag and errorText into an UpdateResult. ReadCardRefusals
 * repeatedly posts a cursor body from RefusalsBody and lets ReadRefusalsPage collect refusals and
 * derive the next cursor. It stops at maxPages, at an empty answer or at the last page, and logs
 * any failure and keeps its text next to what was already read.
 */
#include <exception>
#include <utility>

#include "common/Endpoints.h"
#include "common/Text.h"
#include "marketplace/WbApi.h"
#include "marketplace/WbApiCore.h"
#include "reporting/HmLog.h"
#include "storage/HmJson.h"

namespace hm::WbApi {

namespace {

// The page size asked for; a page shorter than this is taken as the last one.
constexpr int kRefusalPageLimit = 100;

}  // namespace

UpdateResult CardsUpdate(const std::string& token, const std::vector<Json>& bodies, std::stop_token stop) {
    // The marketplace takes card updates at most every 6.5 s; the content gate's own spacing follows.
    Core::Pace(Gate::Update, 6.5, stop);

    const std::string text = HmJson::WriteListObject(Json(Json::Array(bodies)));
    // The writer escapes everything outside ASCII, so characters and bytes are the same count here.
    HmLog::Write("cards/update: карточек в запросе " + std::to_string(bodies.size()) + ", тело " +
                 std::to_string(text.size()) + " байт");

    const Answer answer = Core::Request(Endpoints::ContentApi(), "POST", "/content/v2/cards/update", text,
                                        token, Gate::Content, 0.7, stop);
    // An empty answer is a failure with a fixed message; unlike an error=true refusal, it carries
    // no text from WB.
    if (!answer) {
        HmLog::Write("cards/update: WB вернул пустой ответ");
        return {false, "пустой ответ WB"};
    }
    // Throws when the answer is not an object, so a malformed answer reaches the caller as an
    // exception, not as a result.
    Core::ObjectOf(*answer);
    const Json* error = answer->Find("error");
    // Only the JSON value true is a refusal; a string "true" is not.
    const bool refused = error && error->IsBool() && error->AsBool();
    std::string message = JsonRead::LenientText(*answer, "errorText").value_or("");
    // An accepted update still returns errorText, which may be empty, as the result's message.
    if (!refused) return {true, std::move(message)};

    HmLog::Write("cards/update: WB вернул error=true, errorText=" + message);
    // A refusal with a blank errorText gets a generic message, so the user never sees an empty
    // reason.
    if (TrimView(message).empty()) message = "WB вернул ошибку";
    return {false, std::move(message)};
}

namespace {

// With no cursor, the body holds cursor {limit:100} and order {ascending:false}. A cursor that has
// a batch id adds updatedAt and batchUUID to the cursor.
std::string RefusalsBody(const std::optional<RefusalCursor>& from) {
    Json cursor = Json::MakeObject();
    cursor.Add("limit", kRefusalPageLimit);
    // Without a batch id the position cannot be told to the marketplace, so the read starts over.
    if (from && from->batchUuid) {
        cursor.Add("updatedAt", from->updatedAt);
        cursor.Add("batchUUID", *from->batchUuid);
    }
    Json order = Json::MakeObject();
    order.Add("ascending", false);
    Json body = Json::MakeObject();
    body.Add("cursor", std::move(cursor));
    body.Add("order", std::move(order));
    return HmJson::WriteDictionaryStringObject(body);
}

}  // namespace

// Appends one page's refusals to out and returns the cursor for the next page. Returns nullopt
// when this page is the last, or when the answer lacks the shape needed to continue.
std::optional<RefusalCursor> ReadRefusalsPage(const Json& answer, std::vector<CardRefusal>& out) {
    Core::ObjectOf(answer);
    const Json* data = answer.Find("data");
    if (!data || !data->IsObject()) return std::nullopt;
    const Json* items = data->Find("items");
    if (!items || !items->IsArray()) return std::nullopt;

    for (const Json& item : items->AsArray()) {
        // A batch that is not an object ends the read as a failure, with what was read so far.
        Core::ObjectOf(item);
        const Json* errors = item.Find("errors");
        // A batch without an errors object refused nothing; each member of errors is keyed by
        // vendor code and holds an array of texts.
        if (!errors || !errors->IsObject()) continue;
        for (const Json::Member& vendor : errors->AsObject()) {
            CardRefusal refusal;
            if (vendor.value.IsArray())
                for (const Json& text : vendor.value.AsArray())
                    if (text.IsString()) refusal.Errors.push_back(text.AsString());
            // Non-string entries are dropped, and a vendor code left with no texts gives no
            // refusal.
            if (refusal.Errors.empty()) continue;
            refusal.VendorCode = vendor.key;
            refusal.UpdatedAt = JsonRead::LenientText(item, "updatedAt").value_or("");
            out.push_back(std::move(refusal));
        }
    }

    // A short page ends the read whatever cursor.next says; for example, 37 items, fewer than 100,
    // returns nullopt.
    if (items->AsArray().size() < static_cast<std::size_t>(kRefusalPageLimit)) return std::nullopt;
    const Json* cursor = data->Find("cursor");
    if (!cursor || !cursor->IsObject()) return std::nullopt;
    const Json* next = cursor->Find("next");
    if (!next || !next->IsBool() || !next->AsBool()) return std::nullopt;
    std::optional<std::string> updatedAt = JsonRead::LenientText(*cursor, "updatedAt");
    if (!updatedAt) return std::nullopt;
    // batchUUID may be absent; RefusalsBody then sends the next cursor without a position.
    return RefusalCursor{std::move(*updatedAt), JsonRead::LenientText(*cursor, "batchUUID")};
}

namespace {

std::vector<CardRefusal> Refusals(const std::string& token, int maxPages, std::stop_token stop) noexcept {
    // Drops the failure text and keeps only the refusals read, for the list-only async wrapper.
    return ReadCardRefusals(token, maxPages, std::move(stop)).refusals;
}

}  // namespace

RefusalsRead ReadCardRefusals(const std::string& token, int maxPages, std::stop_token stop) noexcept {
    RefusalsRead read;
    try {
        std::optional<RefusalCursor> cursor;
        // A maxPages of zero or less sends no request and returns an empty read with no failure.
        for (int page = 0; page < maxPages; ++page) {
            const Answer answer =
                Core::Request(Endpoints::ContentApi(), "POST", "/content/v2/cards/error/list",
                              RefusalsBody(cursor), token, Gate::Content, 0.7, stop);
            // An empty answer or a page without a next cursor ends the loop normally, with no
            // failure recorded.
            if (!answer) break;
            cursor = ReadRefusalsPage(*answer, read.refusals);
            if (!cursor) break;
        }
    } catch (const std::exception& e) {
        // The list only explains refusals; without it the add command still reports what it knows.
        HmLog::Write(std::string("error/list: ошибка — ") + e.what());
        // Refusals appended before the throw stay in read.refusals next to the failure text.
        read.failure = e.what();
    } catch (...) {
        HmLog::Write("error/list: ошибка — неизвестная ошибка");
        read.failure = "неизвестная ошибка";
    }
    return read;
}

std::future<UpdateResult> CardsUpdateAsync(std::string token, std::vector<Json> bodies,
                                           std::stop_token cancel) {
    return RunAsync(CardsUpdate, std::move(token), std::move(bodies), std::move(cancel));
}

std::future<std::vector<CardRefusal>> CardRefusalsAsync(std::string token, int maxPages,
                                                        std::stop_token cancel) {
    // Goes through the noexcept Refusals, so a failed read shows only as a shorter or empty list.
    return RunAsync(Refusals, std::move(token), maxPages, std::move(cancel));
}

}  // namespace hm::WbApi
