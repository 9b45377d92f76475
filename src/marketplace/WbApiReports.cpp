/*
 * Fetches the marketplace's excise report and the seller's own info, and parses both answers. The
 * excise report goes through Core::Request on the analytics gate, with the date range in the
 * query. The seller info uses an HTTP client of its own and turns any failure into an empty
 * SellerInfo. The Read functions take the JSON apart, filling in empty text or zero for missing
 * fields. The Async wrappers run the blocking calls on other threads.
 */
#include <cstdio>
#include <utility>

#include "common/Endpoints.h"
#include "common/FileIo.h"
#include "common/HttpClient.h"
#include "common/Text.h"
#include "marketplace/WbApi.h"
#include "marketplace/WbApiCore.h"

namespace hm::WbApi {

namespace {

// yyyy-MM-dd from the date's own fields: no time zone comes into it.
std::string IsoDate(std::chrono::year_month_day date) {
    // 32 bytes leave room beyond the ten characters of yyyy-MM-dd, even for a year that prints
    // wider than four digits.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

}  // namespace

std::vector<ExciseRow> ExciseReport(const std::string& token, std::chrono::year_month_day from,
                                    std::chrono::year_month_day to, std::stop_token stop) {
    const std::string path =
        "/api/v1/analytics/excise-report?dateFrom=" + IsoDate(from) + "&dateTo=" + IsoDate(to);
    const Answer answer =
        Core::Request(Endpoints::AnalyticsApi(), "POST", path, "{}", token, Gate::Analytics, 0, stop);
    // An empty Answer gives an empty report rather than an error.
    if (!answer) return {};
    return ReadExciseReport(*answer);
}

SellerInfo FetchSellerInfo(const std::string& token, std::stop_token stop) noexcept {
    try {
        // A client of its own with a short time-out: the cabinet dialog waits for this answer.
        HttpClient http(Core::SellerInfoTimeout());
        const HttpRequest request(
            "GET", Endpoints::CommonApi() + "/api/v1/seller-info",
            {{"Authorization", Core::Authorization(token)}, {"Accept", "application/json"}});
        const HttpResponse response = http.Send(request, std::move(stop));
        // Only a 2xx status counts; any other status gives an empty SellerInfo, the same as a
        // failure.
        if (response.status < 200 || response.status > 299) return {};
        return ReadSellerInfo(response.body);
    } catch (...) {
        // Any failure only means the token could not be confirmed.
        return {};
    }
}

std::vector<ExciseRow> ReadExciseReport(const Json& answer) {
    std::vector<ExciseRow> rows;
    // Called only for its throw: an answer that is not an object fails with the wrong-kind error,
    // while a missing response or data array just yields no rows.
    Core::ObjectOf(answer);
    const Json* response = answer.Find("response");
    if (!response) return rows;
    Core::ObjectOf(*response);
    const Json* data = response->Find("data");
    if (!data || !data->IsArray()) return rows;

    rows.reserve(data->AsArray().size());
    for (const Json& line : data->AsArray()) {
        ExciseRow row;
        // Only the barcode is trimmed; missing fields become empty text or nm_id 0, so a partial
        // line still yields a row.
        row.Barcode = Trim(JsonRead::LenientText(line, "barcode").value_or(""));
        row.ExciseShort = JsonRead::LenientText(line, "excise_short").value_or("");
        row.NmId = JsonRead::LenientInt64(line, "nm_id").value_or(0);
        row.Srid = JsonRead::LenientText(line, "srid").value_or("");
        rows.push_back(std::move(row));
    }
    return rows;
}

SellerInfo ReadSellerInfo(std::string_view body) {
    // The body bytes are decoded to text before parsing; a parse error propagates, and in
    // FetchSellerInfo the catch-all turns it into an empty result.
    const Json root = ParseJson(FileIo::DecodeText(body));
    return {JsonRead::LenientText(root, "name").value_or(""),
            JsonRead::LenientText(root, "tin").value_or("")};
}

std::future<std::vector<ExciseRow>> ExciseReportAsync(std::string token, std::chrono::year_month_day from,
                                                      std::chrono::year_month_day to,
                                                      std::stop_token cancel) {
    return RunAsync(ExciseReport, std::move(token), from, to, std::move(cancel));
}

std::future<SellerInfo> SellerInfoAsync(std::string token, std::stop_token cancel) {
    // FetchSellerInfo is noexcept and reports failure as an empty SellerInfo, so the future
    // carries a value rather than an exception from it.
    return std::async(std::launch::async, FetchSellerInfo, std::move(token), std::move(cancel));
}

}  // namespace hm::WbApi
