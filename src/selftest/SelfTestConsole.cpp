// "--find" and "--adddry": the main road on the user's real cabinet, without the window. They only read
// the cabinets file, the excise cache and the order-mark database, read the cards once over the network,
// and send nothing back. Failures are not caught here: they reach the entry, which reports them.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/FileIo.h"
#include "common/Json.h"
#include "common/JsonRead.h"
#include "common/Text.h"
#include "marketplace/WbApi.h"
#include "matching/AddPlan.h"
#include "matching/CardIndex.h"
#include "matching/CardPayload.h"
#include "matching/FindRows.h"
#include "matching/GtinFinder.h"
#include "selftest/Console.h"
#include "selftest/SelfTest.h"
#include "storage/ExciseStore.h"
#include "storage/HmJson.h"
#include "storage/HmStore.h"
#include "storage/KizDb.h"

namespace hm::SelfTest {

namespace {

struct Evidence {
    std::vector<PairStat> excise, feed, archive;
    std::vector<FoundRow> found;
    // One text for each mark table that could not be read, as the window words it.
    std::vector<std::string> unread;
};

// The three sources as Find reads them, except that the excise report comes from its cache
// only: a check never asks the marketplace for it.
Evidence ReadEvidence(const std::filesystem::path& db, const ExciseStore::Cached& cache) {
    const LineSink sink = Console::Sink();
    Evidence e;
    if (cache.rows) e.excise = GtinFinder::FromExcise(*cache.rows);
    KizDb::TableRead feed = KizDb::Read(db, "feed", sink);
    KizDb::TableRead archive = KizDb::Read(db, "archive", sink);
    if (feed.failure) e.unread.push_back(KizDb::UnreadText("feed", *feed.failure));
    if (archive.failure) e.unread.push_back(KizDb::UnreadText("archive", *archive.failure));
    e.feed = std::move(feed.pairs);
    e.archive = std::move(archive.pairs);
    return e;
}

// A listing or a plan made without a table that failed would pass for the whole evidence: the check
// names what failed and ends with a failed verdict instead.
bool ReportUnread(const Evidence& e) {
    for (const std::string& text : e.unread)
        Console::Line("ОШИБКА: " + text);
    return !e.unread.empty();
}

void Merge(Evidence& e) {
    e.found = GtinFinder::Merge(e.excise, e.feed, e.archive, Console::Sink());
}

std::string CabinetLine(const HmCabinet& c) {
    return "Кабинет: " + c.Name + " (id=" + c.Id + ")";
}

std::string ListedGtin(const FoundRow* f) {
    if (!f) return "—";
    if (f->Options.size() > 1)
        return f->Options.front().Gtin + " (+" + std::to_string(f->Options.size() - 1) + ")";
    return f->GtinText();
}

int Find(std::optional<std::string> name) {
    const std::optional<HmCabinet> c = Pick(name);
    if (!c) return 2;
    Console::Line(CabinetLine(*c));

    const std::vector<Json> cards = WbApi::CardsAsync(c->Token).get();
    Console::Line("Карточек: " + std::to_string(cards.size()));
    const CardIndex::Map index = CardIndex::Build(cards, Console::Sink());

    const std::filesystem::path db = HmStore::DbPathFor(*c);
    std::error_code ec;
    const bool dbExists = std::filesystem::is_regular_file(db, ec);
    Console::Line("База: " + FileIo::PathText(db) + " (есть: " + Console::Bool(dbExists) + ")");

    const ExciseStore::Cached cache = ExciseStore::Load(*c);
    if (cache.rows)
        Console::Line("Поставки: из кэша (" + cache.savedAt + "), строк " +
                      std::to_string(cache.rows->size()));
    else
        Console::Line("Поставки: кэша нет — пропускаю сетевой запрос в режиме проверки");
    Evidence e = ReadEvidence(db, cache);
    if (ReportUnread(e)) return 1;
    Console::Line("Поставки пар: " + std::to_string(e.excise.size()) + " · Лента пар: " +
                  std::to_string(e.feed.size()) + " · Архив пар: " + std::to_string(e.archive.size()));
    Merge(e);

    // The barcodes Find shows, all in one ordinal order here: rows with and without GTIN mixed.
    std::vector<FindRows::Listed> listing = FindRows::Listing(index, e.found);
    std::sort(listing.begin(), listing.end(), [](const FindRows::Listed& a, const FindRows::Listed& b) {
        return CompareOrdinal(a.barcode, b.barcode) < 0;
    });

    Console::Line();
    Console::Line("БАРКОД        GTIN                        НАЗВАНИЕ / РАЗМЕР");
    std::size_t withGtin = 0;
    for (const FindRows::Listed& item : listing) {
        const bool found = item.found && !item.found->Options.empty();
        if (found) ++withGtin;
        Console::Line(std::string(found ? "✔" : "·") + " " + PadRight(item.barcode, 13) + " " +
                      PadRight(ListedGtin(item.found), 27) + " " + item.Name() + " | " + item.Size());
    }
    Console::Line();
    Console::Line("ИТОГО баркодов " + std::to_string(listing.size()) + ": с GTIN " +
                  std::to_string(withGtin) + ", без GTIN " + std::to_string(listing.size() - withGtin));
    Console::Line("КАРТОЧЕК ВСЕГО: " + std::to_string(cards.size()) +
                  ", баркодов в них: " + std::to_string(index.size()));
    return 0;
}

// The best-confirmed option of a row; on a tie the first in rank order.
const GtinStat& BestOption(const FoundRow& row) {
    const GtinStat* best = &row.Options.front();
    for (const GtinStat& o : row.Options)
        if (o.Confirm > best->Confirm) best = &o;
    return *best;
}

int AddDry(std::optional<std::string> name) {
    const std::optional<HmCabinet> c = Pick(name);
    if (!c) return 2;
    Console::Line(CabinetLine(*c));

    const std::vector<Json> cards = WbApi::CardsAsync(c->Token).get();
    CardIndex::Build(cards, Console::Sink());

    const std::filesystem::path db = HmStore::DbPathFor(*c);
    const ExciseStore::Cached cache = ExciseStore::Load(*c);
    if (cache.rows) Console::Line("Поставки: из кэша (" + cache.savedAt + ")");
    Evidence e = ReadEvidence(db, cache);
    if (ReportUnread(e)) return 1;
    Merge(e);

    std::vector<const FoundRow*> pending;
    std::vector<std::int64_t> cardIds;
    for (const FoundRow& f : e.found) {
        if (f.Options.empty()) continue;
        pending.push_back(&f);
        cardIds.push_back(f.NmId);
    }
    Console::Line("Строк к добавлению: " + std::to_string(pending.size()));

    // Evidence without a card id forms the group 0, and a card without a numeric "nmID" counts as 0 too.
    const AddPlan::CardFinder cardOf(
        cards, [](const Json& card) -> std::optional<std::int64_t> { return Long(card, "nmID"); });
    Json bodies = Json::MakeArray();
    std::size_t bodyCount = 0;
    for (const AddPlan::Group& g : AddPlan::GroupByCard(cardIds)) {
        const Json* card = cardOf.Find(g.cardId);
        if (!card) {
            Console::Line("  nmID " + std::to_string(g.cardId) + ": карточки нет — пропуск");
            continue;
        }
        CardPayload::GtinMap map;
        for (const std::size_t i : g.rows)
            map[pending[i]->Barcode] = {BestOption(*pending[i]).Gtin};
        Json body = CardPayload::Build(*card, map);
        Console::Line("\nnmID " + std::to_string(g.cardId) + ": " +
                      JsonRead::StrictText(*card, "title").value_or(""));
        for (const std::string& line : CardPayload::SizesText(body))
            Console::Line("   " + line);
        bodies.Push(std::move(body));
        ++bodyCount;
    }

    Console::Line();
    Console::Line("ИТОГО: тел к отправке " + std::to_string(bodyCount) +
                  " (в WB НЕ отправлено — сухой прогон)");
    Console::Line("Размер тела, байт: " + std::to_string(HmJson::WriteListObject(bodies).size()));
    return 0;
}

}  // namespace

std::optional<HmCabinet> Pick(const std::optional<std::string>& name) {
    std::vector<HmCabinet> cabinets = HmStore::Load();
    std::string line = "Кабинеты Hollowmere: " + std::to_string(cabinets.size());
    if (!cabinets.empty()) {
        std::vector<std::string_view> names;
        for (const HmCabinet& c : cabinets)
            names.push_back(c.Name);
        line += " (" + Join(names, ", ") + ")";
    }
    Console::Line(line);
    if (cabinets.empty()) {
        Console::Line("КАБИНЕТОВ НЕТ (добавьте через окно программы)");
        return std::nullopt;
    }
    if (name)
        for (HmCabinet& c : cabinets)
            if (c.Name == *name) return std::move(c);
    return std::move(cabinets.front());
}

std::int64_t Long(const Json& card, std::string_view propertyName) {
    return JsonRead::StrictInt64(card, propertyName).value_or(0);
}

std::future<int> RunFind(std::optional<std::string> name) {
    return std::async(std::launch::async, Find, std::move(name));
}

std::future<int> RunAddDry(std::optional<std::string> name) {
    return std::async(std::launch::async, AddDry, std::move(name));
}

}  // namespace hm::SelfTest
