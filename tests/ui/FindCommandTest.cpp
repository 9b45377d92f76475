// "Найти" end to end: the real window, real HTTP to the stand-in playing the content and analytics
// APIs, a real order-mark database, virtual time.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "matching/FindRows.h"
#include "matching/HmFindCache.h"
#include "reporting/HmTelemetry.h"
#include "storage/ExciseStore.h"
#include "storage/HmDb.h"
#include "storage/HmStore.h"
#include "support/DamagedDb.h"
#include "support/System.h"
#include "ui/grid/RowsModel.h"

namespace hm::test {
namespace {

constexpr const char* kExcise = "/api/v1/analytics/excise-report";

// Barcodes with their EAN-13 check digits, and GTINs (the marks' GTINs need none).
const std::string B1 = "2000000000015", B2 = "2000000000022", B3 = "2000000000039", B4 = "2000000000046",
                  B5 = "2000000000053";
const std::string G1 = "04600000000011", G2 = "04600000000028", G3 = "04600000000035", G4 = "04600000000042",
                  G5 = "04600000000059";
const std::string kCardGtin = "04600000000350";  // a valid GTIN-14 already in a card

std::string Kiz(const std::string& gtin, int serial) {
    return "01" + gtin + "21" + "ser" + std::to_string(serial);
}

class FindCommandTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        clock.Reinstall();
        cabinet = Cabinet("Рондиса", "token-a", "7700000000");
        StoreCabinets({cabinet});
    }

    // A first page of 100 cards with one barcode each and no evidence, then the cards that matter.
    void ScriptCards(std::optional<StandInAnswer> first = std::nullopt) {
        std::vector<CardSpec> filler;
        for (int i = 1; i <= 100; ++i)
            filler.push_back({.nmId = i,
                              .vendorCode = "art-" + std::to_string(i),
                              .sizes = {{"3000000000" + std::to_string(100 + i)}},
                              .title = "Носки",
                              .sizeNames = {{"0", ""}}});
        StandInAnswer page1 = first ? *first : StandInAnswer::Json(CardsPage(filler));
        if (first) page1.body = CardsPage(filler);
        standIn.Enqueue("POST", kCards, page1);
        standIn.Enqueue("POST", kCards,
                        StandInAnswer::Json(CardsPage({
                            {.nmId = 501,
                             .vendorCode = "art-501",
                             .sizes = {{B1}, {B2}},
                             .color = "красный",
                             .sizeNames = {{"M", "46"}, {"L", "48"}}},
                            {.nmId = 502,
                             .vendorCode = "art-502",
                             .sizes = {{B3, kCardGtin}},
                             .title = "Футболка",
                             .sizeNames = {{"S", "44"}}},
                            {.nmId = 503,
                             .vendorCode = "art-503",
                             .sizes = {{B4}},
                             .title = "Шарф",
                             .sizeNames = {{"0", ""}}},
                        })));
    }

    void ScriptExcise() {
        std::string lines;
        for (int i = 0; i < 3; ++i)
            lines += std::string(i ? "," : "") + R"({"barcode":")" + B1 + R"(","excise_short":")" +
                     Kiz(G1, i) + R"(","nm_id":501,"srid":"s)" + std::to_string(i) + "\"}";
        standIn.Enqueue("POST", kExcise, StandInAnswer::Json(R"({"response":{"data":[)" + lines + "]}}"));
    }

    void StoreMarks() {
        HmDb::Connection db = HmDb::Open(HmStore::DbPathFor(cabinet));
        std::int64_t metka = 1;
        const auto add = [&](const char* table, const std::string& barcode, const std::string& gtin, int n,
                             std::int64_t nmId) {
            for (int i = 0; i < n; ++i)
                HmDb::Insert(*db, table,
                             MetkaRow(metka++, Kiz(gtin, i), 10, "r", nmId, barcode, "art",
                                      "2025-11-01T10:00:00Z", "complete", "sold"),
                             HmDb::NowIso());
        };
        add("feed", B2, G2, 3, 501);
        add("feed", B2, G3, 3, 501);
        add("feed", B4, G1, 3, 503);
        add("archive", B3, G4, 3, 502);
        add("archive", B5, G5, 3, 900);
    }

    const GtinRow* Row(const std::string& barcode) const {
        for (const GtinRowPtr& r : Session().GridRows()->Rows())
            if (r->Barcode == barcode) return r.get();
        return nullptr;
    }

    std::vector<HmTelemetryEntry> Entries(const std::string& level) const {
        std::vector<HmTelemetryEntry> out;
        for (const HmTelemetryEntry& e : HmTelemetry::Queue())
            if (e.level == level) out.push_back(e);
        return out;
    }

    bool Idle() const { return !window->IsBusy(); }

    void ExpectUnreadTable(const std::string& told, const QString& cabInfo);

    HmCabinet cabinet;
};

// Find switches its own button off: the focus must not move on to "Собрать ленту и архив", which the
// next Space would start. It waits in the grid and comes back to "Найти" once the run ends.
TEST_F(FindCommandTest, AFindStartedByTheKeyboardWaitsInTheGridAndComesBack) {
    ScriptCards(StandInAnswer::Held());
    ScriptExcise();
    OpenWindow();
    Activate();
    Button("BtnFind")->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(standIn.WaitForRequests(1));
    Settle();
    EXPECT_TRUE(window->IsBusy());
    EXPECT_EQ(Focused(), Control<QTableView>("RowsGrid"));

    standIn.ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    Settle();
    EXPECT_EQ(Focused(), Button("BtnFind"));
    // The rows came while the grid had the focus: the first line is current, so its frame shows there.
    EXPECT_EQ(Control<QTableView>("RowsGrid")->currentIndex(),
              Session().GridRows()->index(0, RowsModel::ColCheck));
}

TEST_F(FindCommandTest, FindsEveryBarcodeWithItsEvidenceAndReportsTheCounts) {
    StoreFindResult(cabinet, {{"2000000000077", {G5}}});
    ScriptCards(StandInAnswer::Held());
    ScriptExcise();
    StoreMarks();
    OpenWindow();
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 1");

    Click(Button("BtnFind"));
    ASSERT_TRUE(standIn.WaitForRequests(1));
    Settle();
    // While it runs: the grid empty, both buttons off, the counter as it was, every refusal silent.
    EXPECT_TRUE(window->IsBusy());
    EXPECT_FALSE(Button("BtnFind")->isEnabled());
    EXPECT_FALSE(Button("BtnAdd")->isEnabled());
    EXPECT_EQ(Session().GridRows()->size(), 0);
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 1");
    EXPECT_EQ(StatusText(), "Ищу GTIN: читаю карточки и три источника…");
    Button("BtnFind")->setEnabled(true);  // even a click that reaches the handler starts nothing
    Click(Button("BtnFind"));
    Settle();
    EXPECT_EQ(standIn.RequestCount(), 1u);
    standIn.ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    Settle();

    ASSERT_EQ(Session().GridRows()->size(), 105);
    std::vector<std::string> firstFive;
    for (int i = 0; i < 5; ++i)
        firstFive.push_back(Session().GridRows()->At(i)->Barcode);
    EXPECT_EQ(firstFive, (std::vector<std::string>{B1, B2, B3, B4, B5}));
    EXPECT_TRUE(Session().GridRows()->At(5)->Options.empty());

    const struct {
        std::string barcode;
        std::vector<std::string> options;
        bool check;
        std::uint32_t color;
        std::string name, size;
    } expect[] = {
        {B1, {G1}, false, RowColor::Yellow, "Платье красный", "M (46)"},  // shares G1 with B4
        {B2, {G2, G3}, false, RowColor::Red, "Платье красный", "L (48)"},
        {B3, {G4}, false, RowColor::Grey, "Футболка", "S (44)"},
        {B4, {G1}, false, RowColor::Yellow, "Шарф", "0"},
        {B5, {G5}, true, RowColor::Transparent, "(нет в карточках)", ""},
    };
    for (const auto& e : expect) {
        SCOPED_TRACE(e.barcode);
        const GtinRow* row = Row(e.barcode);
        ASSERT_NE(row, nullptr);
        std::vector<std::string> options;
        for (const GtinOptionPtr& o : row->Options)
            options.push_back(o->Gtin);
        EXPECT_EQ(options, e.options);
        EXPECT_EQ(row->SelectedOption(), row->Options.front());
        EXPECT_EQ(row->Check(), e.check);
        EXPECT_EQ(row->RowBrush(), e.color);
        EXPECT_EQ(row->Name, e.name);
        EXPECT_EQ(row->Size, e.size);
    }
    EXPECT_NE(Row(B2)->Details.find("⚠ найдено несколько GTIN — отметка только через подтверждение"),
              std::string::npos);
    EXPECT_NE(Row(B3)->Details.find("⚠ в карточке WB у этого размера GTIN уже стоит"), std::string::npos);
    EXPECT_EQ(Row(B5)->NmId, "900");

    EXPECT_EQ(
        StatusText(),
        "Найдено строк: 105 · подтверждено: 5 · на проверку (несколько GTIN): 1 · GTIN на несколько ШК: 2 · "
        "GTIN уже стоит в карточке: 1 · без GTIN: 100 (в конце списка)");
    EXPECT_EQ(StatusColor(), kOk);
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 1");
    EXPECT_TRUE(Button("BtnFind")->isEnabled());
    EXPECT_TRUE(Button("BtnAdd")->isEnabled());

    // The cards stay for the add command; the result, the report and the telemetry summary are kept.
    EXPECT_EQ(Session().CardSnapshot().size(), 103u);
    EXPECT_EQ(HmFindCache::Load(cabinet).Rows.size(), 105u);
    const ExciseStore::Cached cached = ExciseStore::Load(cabinet);
    ASSERT_TRUE(cached.rows);
    EXPECT_EQ(cached.rows->size(), 3u);
    const auto summaries = Entries("summary");
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(
        summaries[0].text,
        "Найти: строк 105, подтверждено 5, с выбором GTIN 1, GTIN на несколько ШК 2, без GTIN 100, GTIN уже "
        "стоит 1");
    EXPECT_EQ(summaries[0].kind, "find");
    EXPECT_EQ(summaries[0].stage, "Найти");
    EXPECT_TRUE(Entries("error").empty());

    // Two card pages with the cabinet's token, one report for two years ending tomorrow.
    EXPECT_EQ(standIn.Requests("POST", kCards).size(), 2u);
    const auto excise = standIn.Requests("POST", kExcise);
    ASSERT_EQ(excise.size(), 1u);
    const FindRows::Range range = FindRows::ExciseRange(Clock::LocalDate(clock->Now()));
    const auto iso = [](std::chrono::year_month_day d) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()),
                      static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
        return std::string(text);
    };
    EXPECT_EQ(excise[0].Param("dateFrom"), iso(range.from));
    EXPECT_EQ(excise[0].Param("dateTo"), iso(range.to));
    EXPECT_EQ(excise[0].Header("Authorization"), "Bearer token-a");
}

// A big cabinet's cards take minutes of the marketplace's paging: the status bar counts them page by
// page, then names each source as it is read, between the command's first and last texts.
TEST_F(FindCommandTest, TheStatusCountsTheCardsThenNamesEachSource) {
    ScriptCards();
    ScriptExcise();
    StoreMarks();
    OpenWindow();
    Settle();
    const auto log = WatchStatus();
    Click(Button("BtnFind"));
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    Settle();
    EXPECT_EQ(log->Texts(),
              (std::vector<std::string>{
                  "Ищу GTIN: читаю карточки и три источника…",
                  "Ищу GTIN: читаю карточки — прочитано 100…",
                  "Ищу GTIN: читаю карточки — прочитано 103…",
                  "Ищу GTIN: читаю отчёт о маркировке…",
                  "Ищу GTIN: читаю ленту из базы…",
                  "Ищу GTIN: читаю архив из базы…",
                  "Найдено строк: 105 · подтверждено: 5 · на проверку (несколько GTIN): 1 · GTIN на "
                  "несколько ШК: 2 · GTIN уже стоит в карточке: 1 · без GTIN: 100 (в конце списка)",
              }));
}

// The header tells how old the cached report is. A Find that fetched and cached the report anew says so
// there at once, also when the cache it replaced was saved while the computer's clock ran ahead (which
// no longer passes for fresh); a cache still valid stays as it was.
TEST_F(FindCommandTest, TheHeaderShowsTheReportTimeAfterAFindCachedIt) {
    const auto shown = [](TimePoint t) {
        return QString::fromStdString("Отчёт о маркировке: кэш от " +
                                      Clock::FormatLocal(t, "dd.MM.yyyy HH:mm"));
    };
    const struct {
        const char* name;
        std::optional<Duration> savedFromNow;  // none: no cache
        bool fetched;
    } cases[] = {
        {"no cache", std::nullopt, true},
        {"saved while the clock ran 30 days ahead", std::chrono::hours(24 * 30), true},
        {"saved an hour ago", -std::chrono::hours(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        std::filesystem::remove(ExciseStore::PathFor(cabinet));
        QString before = "Отчёт о маркировке: кэша нет";
        if (c.savedFromNow) {
            clock->Advance(*c.savedFromNow);
            ExciseStore::Save(cabinet, std::chrono::year(2024) / 1 / 1, std::chrono::year(2026) / 1 / 1, {});
            before = shown(clock->Now());
            clock->Advance(-*c.savedFromNow);
        }
        standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage({})));
        standIn.Enqueue("POST", kExcise, StandInAnswer::Json(R"({"response":{"data":[]}})"));
        OpenWindow();
        Settle();
        EXPECT_EQ(Control<QLabel>("ReportInfo")->text(), before);

        Click(Button("BtnFind"));
        ASSERT_TRUE(WaitUntil([&] { return Idle() && StatusText().startsWith("Найдено"); }));
        Settle();
        const auto requests = standIn.Requests("POST", kExcise);
        ASSERT_EQ(requests.size(), c.fetched ? 1u : 0u);
        EXPECT_EQ(Control<QLabel>("ReportInfo")->text(), c.fetched ? shown(requests[0].at) : before);
        EXPECT_EQ(Control<QLabel>("ReportInfo")->text(),
                  QString::fromStdString("Отчёт о маркировке: кэш от " + ExciseStore::SavedAt(cabinet)));
        window.reset();
    }
}

TEST_F(FindCommandTest, AValidReportCacheIsUsedWithoutARequest) {
    const struct {
        const char* name;
        std::chrono::seconds age;
        std::size_t requests;
    } cases[] = {{"fresh", std::chrono::hours(12), 0},
                 {"stale", std::chrono::hours(12) + std::chrono::seconds(1), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.Clear();
        // An empty cached report counts as a report while it is valid.
        ExciseStore::Save(cabinet, std::chrono::year(2024) / 1 / 1, std::chrono::year(2026) / 1 / 1, {});
        clock->Advance(c.age);
        standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage({})));
        standIn.Enqueue("POST", kExcise, StandInAnswer::Json(R"({"response":{"data":[]}})"));
        OpenWindow();
        Click(Button("BtnFind"));
        ASSERT_TRUE(WaitUntil([&] { return Idle() && StatusText().startsWith("Найдено"); }));
        EXPECT_EQ(standIn.Requests("POST", kExcise).size(), c.requests);
        window.reset();
    }
}

TEST_F(FindCommandTest, AnExpiredTokenLeavesTheGridEmptyAndTheSavedResultAlone) {
    StoreFindResult(cabinet, {{B1, {G1}}});
    standIn.Enqueue("POST", kCards, StandInAnswer::Status(401, "unauthorized"));
    OpenWindow();
    Settle();
    const std::string restored = ReadFile(HmFindCache::PathFor(cabinet));

    Click(Button("BtnFind"));
    ASSERT_TRUE(WaitUntil([&] { return Idle() && StatusText().startsWith("Ошибка"); }));
    Settle();
    EXPECT_EQ(StatusText(), "Ошибка поиска: Токен WB неверный или истёк (401).");
    EXPECT_EQ(StatusColor(), kError);
    EXPECT_EQ(Session().GridRows()->size(), 0);
    EXPECT_EQ(ReadFile(HmFindCache::PathFor(cabinet)), restored);
    EXPECT_TRUE(Button("BtnFind")->isEnabled());
    EXPECT_TRUE(Button("BtnAdd")->isEnabled());
    const auto errors = Entries("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "ошибка поиска: Токен WB неверный или истёк (401).");
    EXPECT_EQ(errors[0].kind, "exception");
    EXPECT_EQ(errors[0].stage, "Найти");
    EXPECT_TRUE(Entries("summary").empty());
    EXPECT_TRUE(standIn.Requests("POST", kExcise).empty());
}

TEST_F(FindCommandTest, NothingFoundIsAGreenZeroAndKeepsTheSavedResult) {
    StoreFindResult(cabinet, {{B1, {G1}}});
    standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage({})));
    standIn.Enqueue("POST", kExcise, StandInAnswer::Json(R"({"response":{"data":[]}})"));
    OpenWindow();
    Settle();
    const std::string restored = ReadFile(HmFindCache::PathFor(cabinet));
    Click(Button("BtnFind"));
    ASSERT_TRUE(WaitUntil([&] { return Idle() && StatusText().startsWith("Найдено"); }));
    Settle();
    EXPECT_EQ(StatusText(), "Найдено строк: 0 · подтверждено: 0");
    EXPECT_EQ(StatusColor(), kOk);
    EXPECT_EQ(Session().GridRows()->size(), 0);
    EXPECT_EQ(ReadFile(HmFindCache::PathFor(cabinet)), restored);
}

// A Find over a database whose mark table cannot be read: red, naming the table, the file, the cause and
// what to do; none of the other sources' pairs shown as a result; the saved result back in the grid and
// its file untouched. CabInfo says beforehand what the quick look at the file saw.
void FindCommandTest::ExpectUnreadTable(const std::string& told, const QString& cabInfo) {
    StoreFindResult(cabinet, {{"2000000000077", {G5}, true, false}});
    standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage({{.nmId = 501, .sizes = {{B1}, {B2}}}})));
    ScriptExcise();
    OpenWindow();
    Settle();
    EXPECT_EQ(Control<QLabel>("CabInfo")->text(), cabInfo);
    const std::string restored = ReadFile(HmFindCache::PathFor(cabinet));
    const std::string savedAt = HmFindCache::Load(cabinet).SavedAt;

    Click(Button("BtnFind"));
    ASSERT_TRUE(WaitUntil([&] { return Idle() && StatusText().startsWith("Ошибка"); }));
    Settle();
    const std::string text = told + " Показан сохранённый результат от " + savedAt + ".";
    EXPECT_EQ(StatusText().toStdString(), "Ошибка поиска: " + text);
    EXPECT_EQ(StatusColor(), kError);
    ASSERT_EQ(Session().GridRows()->size(), 1);
    EXPECT_EQ(Session().GridRows()->At(0)->Barcode, "2000000000077");
    EXPECT_FALSE(Session().GridRows()->At(0)->Check());
    EXPECT_EQ(Control<QLabel>("SelInfo")->text(), "Отмечено: 0");
    EXPECT_EQ(ReadFile(HmFindCache::PathFor(cabinet)), restored);
    EXPECT_TRUE(Button("BtnFind")->isEnabled());
    EXPECT_TRUE(Button("BtnAdd")->isEnabled());
    const auto errors = Entries("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "ошибка поиска: " + text);
    EXPECT_EQ(errors[0].stage, "Найти");
    EXPECT_TRUE(Entries("summary").empty());
    // The cards were read and stay for the add command, as after any later failure.
    EXPECT_EQ(Session().CardSnapshot().size(), 1u);
}

TEST_F(FindCommandTest, AMarkTableThatCannotBeReadEndsRedAndKeepsTheSavedResult) {
    const std::string remove =
        "Удалите его и соберите ленту и архив заново — собранные связки вернутся при следующем сборе.";
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
        std::string told;  // after the database's path
        QString cabInfo;
    } cases[] = {
        // Each table on a page of its own: the archive still reads beside the damaged feed.
        {"the feed's rows damaged", [](const auto& db) { DamageRowsOf(db, "feed"); },
         "не прочитана лента (таблица feed): файл базы # повреждён. " + remove,
         "ИНН 7700000000 · база: есть"},
        {"the archive's rows damaged", [](const auto& db) { DamageRowsOf(db, "archive"); },
         "не прочитан архив (таблица archive): файл базы # повреждён. " + remove,
         "ИНН 7700000000 · база: есть"},
        {"a text file in the database's place",
         [](const auto& db) {
             std::filesystem::remove(db);
             WriteFile(db, "это не база\n");
         },
         "не прочитана лента (таблица feed): файл # — не база Hollowmere или повреждён. " + remove,
         "ИНН 7700000000 · база: не читается"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HmTelemetry::ResetForTests();
        StoreMarks();
        const std::filesystem::path db = HmStore::DbPathFor(cabinet);
        c.damage(db);
        std::string told = c.told;
        told.replace(told.find('#'), 1, db.string());
        ExpectUnreadTable(told, c.cabInfo);
        window.reset();
        for (const char* end : {"", "-wal", "-shm"})
            std::filesystem::remove(db.string() + end);
        standIn.Clear();
    }
}

// The WAL journal's companion files are made beside the database even to read it: in a folder that
// takes no new file (a read-only folder) the feed does not open.
TEST_F(FindCommandTest, AWalDatabaseInAFolderThatTakesNoFilesEndsRed) {
    StoreMarks();
    // Saved while the folder still takes files; the saves that follow fail quietly and change nothing.
    StoreFindResult(cabinet, {{"2000000000077", {G5}, true, false}});
    const std::filesystem::path db = HmStore::DbPathFor(cabinet);
    const FolderTakingNoFiles closed(db.parent_path());
    if (!closed.Held()) GTEST_SKIP() << "this system lets the test add files to any folder";
    ExpectUnreadTable("не прочитана лента (таблица feed): не удаётся открыть базу " + db.string() +
                          ": нет доступа к ней или к папке " + db.parent_path().string() +
                          " (в папке базы нужны права на запись — рядом с ней создаются файлы -wal и -shm). "
                          "Дайте права на запись в эту папку и повторите.",
                      "ИНН 7700000000 · база: не читается");
}

TEST_F(FindCommandTest, WithoutACabinetOrWhileBusyNothingHappens) {
    const struct {
        const char* name;
        std::vector<HmCabinet> cabinets;
        bool busy;
        int rows;  // of the restored result
    } cases[] = {{"no cabinet", {}, false, 0}, {"busy", {cabinet}, true, 1}};
    StoreFindResult(cabinet, {{B1, {G1}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreCabinets(c.cabinets);
        OpenWindow();
        const ui::BusyGate::Token busy = c.busy ? HoldBusy() : ui::BusyGate::Token();
        const QString status = StatusText();
        ASSERT_EQ(Session().GridRows()->size(), c.rows);
        // Even a click that reaches the handler, past a button the window has turned off, starts nothing.
        Button("BtnFind")->setEnabled(true);
        Click(Button("BtnFind"));
        Settle();
        EXPECT_EQ(StatusText(), status);
        EXPECT_EQ(Session().GridRows()->size(), c.rows);
        EXPECT_EQ(window->IsBusy(), c.busy);
        EXPECT_EQ(standIn.RequestCount(), 0u);
        window.reset();
    }
}

}  // namespace
}  // namespace hm::test
