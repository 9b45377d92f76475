// "Собрать ленту и архив" end to end: the real window, the stand-in playing the orders API, a real
// order-mark database, virtual time.
#include <QLabel>
#include <QPushButton>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "reporting/HmTelemetry.h"
#include "storage/HmDb.h"
#include "storage/HmStore.h"
#include "support/DamagedDb.h"
#include "support/System.h"

namespace hm::test {
namespace {

constexpr const char* kOrders = "/api/v3/orders";
constexpr const char* kArchive = "/api/marketplace/v3/fbs/orders/archive";
constexpr const char* kEmptyPage = R"({"orders":[],"next":0})";

// One complete archive order with its sticker number and marking code.
std::string ArchiveOrder(int sticker) {
    return R"({"orders":[{"id":)" + std::to_string(sticker) + R"(,"stickerId":)" + std::to_string(sticker) +
           R"(,"createdAt":"2025-12-02T10:00:00Z","metaDetails":[{"key":"sgtin","value":["0104607001234562215ser)" +
           std::to_string(sticker) +
           R"("]}],"status":{"supplierStatus":"complete","wbStatus":"sold"},"product":{"nmId":5,"article":"A","skus":["2000000000015"]}}],"next":0})";
}

class CollectCommandTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        cabinet = Cabinet("Рондиса", "token-a");
        StoreCabinets({cabinet});
        standIn.SetDefault("GET", kOrders, StandInAnswer::Json(kEmptyPage));
    }

    std::filesystem::path Db() const { return HmStore::DbPathFor(cabinet); }

    std::vector<HmTelemetryEntry> Errors() const {
        std::vector<HmTelemetryEntry> out;
        for (const HmTelemetryEntry& e : HmTelemetry::Queue())
            if (e.level == "error") out.push_back(e);
        return out;
    }

    void ExpectCollectionFails(const std::string& told, const QString& cabInfo);

    HmCabinet cabinet;
    std::atomic<int> archiveCalls{0};  // counted on the stand-in's thread
};

TEST_F(CollectCommandTest, CollectsTheArchiveWithProgressAndReportsTheTotals) {
    // The current month has one order; the month before is held back so the progress can be seen.
    standIn.SetHandler("GET", kArchive, [this](const StandInRequest&) {
        const int call = ++archiveCalls;
        if (call == 1) return StandInAnswer::Json(ArchiveOrder(1001));
        if (call == 2) return StandInAnswer::Held(200, kEmptyPage);
        return StandInAnswer::Json(kEmptyPage);
    });
    OpenWindow();
    EXPECT_EQ(Control<QLabel>("CabInfo")->text(), "ИНН не указан · база: нет");

    Click(Button("BtnCollect"));
    Settle();
    EXPECT_TRUE(window->IsBusy());
    for (QPushButton* b : {Button("BtnCollect"), Button("BtnAdd"), Button("BtnFind")})
        EXPECT_FALSE(b->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return StatusText().startsWith("Сбор: архив"); }));
    EXPECT_EQ(StatusText(), "Сбор: архив — месяцев 1, записано 1…");
    // A second press while it runs starts nothing.
    Button("BtnCollect")->setEnabled(true);
    Click(Button("BtnCollect"));
    Button("BtnCollect")->setEnabled(false);
    // The status of the first month can show before the second month's request has reached the
    // stand-in; a release before it arrives would let nothing go.
    ASSERT_TRUE(WaitUntil([&] { return archiveCalls >= 2; }));
    standIn.ReleaseHeld();

    ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }));
    Settle();
    EXPECT_EQ(
        StatusText(),
        "Сбор завершён. Лента: +0 связок, архив: +1. Всего связок в базе: 1. Теперь можно нажимать «Найти».");
    EXPECT_EQ(StatusColor(), kOk);
    EXPECT_EQ(Control<QLabel>("CabInfo")->text(), "ИНН не указан · база: есть");
    for (QPushButton* b : {Button("BtnCollect"), Button("BtnAdd"), Button("BtnFind")})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(HmDb::CountRows(Db(), "archive"), 1);
    EXPECT_TRUE(Errors().empty());

    // Nothing new the second time: +0 and the same total.
    standIn.SetHandler("GET", kArchive,
                       [](const StandInRequest&) { return StandInAnswer::Json(ArchiveOrder(1001)); });
    Click(Button("BtnCollect"));
    ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }));
    Settle();
    EXPECT_EQ(
        StatusText(),
        "Сбор завершён. Лента: +0 связок, архив: +0. Всего связок в базе: 1. Теперь можно нажимать «Найти».");
}

// The feed can take minutes of slices: the status bar follows it window by window and slice by slice,
// then the archive month by month, between the command's first and last texts.
TEST_F(CollectCommandTest, TheStatusFollowsTheFeedAndThenTheArchive) {
    standIn.Enqueue("GET", kOrders,
                    StandInAnswer::Json(R"({"orders":[{"id":1,"createdAt":"2025-12-20T10:00:00Z"},)"
                                        R"({"id":2,"createdAt":"2025-12-21T10:00:00Z"}],"next":0})"));
    standIn.SetDefault(
        "POST", "/api/v3/orders/status",
        StandInAnswer::Json(R"({"orders":[{"id":1,"supplierStatus":"complete","wbStatus":"sold"},)"
                            R"({"id":2,"supplierStatus":"complete","wbStatus":"sold"}]})"));
    standIn.SetDefault("POST", "/api/v3/orders/stickers",
                       StandInAnswer::Json(R"({"stickers":[{"orderId":1,"partA":"100","partB":"1"},)"
                                           R"({"orderId":2,"partA":"100","partB":"2"}]})"));
    standIn.SetDefault(
        "POST", "/api/marketplace/v3/orders/meta",
        StandInAnswer::Json(R"({"orders":[{"id":1,"meta":{"sgtin":{"value":"0104607001234562215ser1"}}},)"
                            R"({"id":2,"meta":{"sgtin":{"value":"0104607001234562215ser2"}}}]})"));
    standIn.SetDefault("GET", kArchive, StandInAnswer::Json(kEmptyPage));
    OpenWindow();
    Settle();
    const auto log = WatchStatus();
    Click(Button("BtnCollect"));
    ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }));
    Settle();

    std::vector<std::string> expected = {
        "Собираю ленту и архив из WB. Это несколько минут — окно можно не закрывать.",
        "Сбор: лента — окон 1 из 8, заказов 2…",
        "Сбор: лента — окон 2 из 8, заказов 2…",
        "Сбор: лента — окон 3 из 8, заказов 2…",
        "Сбор: лента — статусы заказов: 2 из 2…",
        "Сбор: лента — стикеры: 2 из 2…",
        "Сбор: лента — коды маркировки: 2 из 2…",
        "Сбор: лента — заказов 2 из 2, записано 2…",
    };
    // Twelve empty months end the archive.
    for (int month = 1; month <= 12; ++month)
        expected.push_back("Сбор: архив — месяцев " + std::to_string(month) + ", записано 0…");
    expected.push_back(
        "Сбор завершён. Лента: +2 связок, архив: +0. Всего связок в базе: 2. Теперь можно нажимать «Найти».");
    EXPECT_EQ(log->Texts(), expected);
}

// A computer whose clock runs two years ahead asks WB only for windows and months that have not come:
// WB answers with nothing, and the command says why instead of a green «+0».
TEST_F(CollectCommandTest, AClockAheadOfWbsEndsRedNamingBothDates) {
    using namespace std::chrono;
    const TimePoint here = sys_days(year(2028) / 1 / 15) + hours(12);
    const TimePoint wb = sys_days(year(2026) / 1 / 1) + hours(12);
    clock->Advance(here - clock->Now());
    standIn.SetServerClockBehind(here - wb);
    standIn.SetDefault("GET", kArchive, StandInAnswer::Json(kEmptyPage));
    OpenWindow();
    Click(Button("BtnCollect"));
    ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }));
    Settle();

    const std::string text =
        "Дата на компьютере (" + Clock::FormatLocal(here, "dd.MM.yyyy") + ") впереди даты WB (" +
        Clock::FormatLocal(wb, "dd.MM.yyyy") +
        "): за даты, которые у WB ещё не наступили, собрать ничего нельзя. Исправьте дату и "
        "время на компьютере и соберите заново.";
    EXPECT_EQ(StatusText(), QString::fromStdString("Ошибка сбора: " + text));
    EXPECT_EQ(StatusColor(), kError);
    EXPECT_TRUE(StatusText().contains("15.01.2028") && StatusText().contains("01.01.2026"));
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "ошибка сбора: " + text);
    for (QPushButton* b : {Button("BtnCollect"), Button("BtnAdd"), Button("BtnFind")})
        EXPECT_TRUE(b->isEnabled());
    // Every month asked for lay after WB's today.
    for (const StandInRequest& r : standIn.Requests("GET", kArchive))
        EXPECT_GE(std::stoi(*r.Param("year")), 2027);
}

TEST_F(CollectCommandTest, AnExpiredTokenFailsInRedButTheDatabaseIsMade) {
    standIn.Clear();
    standIn.Enqueue("GET", kOrders, StandInAnswer::Status(401, "unauthorized"));
    OpenWindow();
    Click(Button("BtnCollect"));
    ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }));
    Settle();
    EXPECT_EQ(StatusText(), "Ошибка сбора: Токен WB неверный или истёк (401).");
    EXPECT_EQ(StatusColor(), kError);
    for (QPushButton* b : {Button("BtnCollect"), Button("BtnAdd"), Button("BtnFind")})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(Control<QLabel>("CabInfo")->text(), "ИНН не указан · база: нет");  // left as it was
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "ошибка сбора: Токен WB неверный или истёк (401).");
    EXPECT_EQ(errors[0].kind, "exception");
    EXPECT_EQ(errors[0].stage, "Сбор");

    ASSERT_TRUE(std::filesystem::exists(Db()));
    SQLite::Database db(Db(), SQLite::OPEN_READONLY);
    SQLite::Statement q(
        db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('feed','archive')");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 2);
}

// Inserts go in beside a damaged page of a table; the count after the collection reads every page, and a
// table it cannot count ends the collection red, with what is wrong and what to do, not a green total
// that counts the table as empty. Rows written before stay.
void CollectCommandTest::ExpectCollectionFails(const std::string& told, const QString& cabInfo) {
    standIn.SetHandler("GET", kArchive, [this](const StandInRequest&) {
        return StandInAnswer::Json(++archiveCalls == 1 ? ArchiveOrder(1001) : kEmptyPage);
    });
    OpenWindow();
    EXPECT_EQ(Control<QLabel>("CabInfo")->text(), cabInfo);
    Click(Button("BtnCollect"));
    ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }));
    Settle();
    EXPECT_EQ(StatusText().toStdString(), "Ошибка сбора: " + told);
    EXPECT_EQ(StatusColor(), kError);
    EXPECT_EQ(Control<QLabel>("CabInfo")->text(), cabInfo);  // left as it was
    for (QPushButton* b : {Button("BtnCollect"), Button("BtnAdd"), Button("BtnFind")})
        EXPECT_TRUE(b->isEnabled());
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "ошибка сбора: " + told);
    EXPECT_EQ(errors[0].stage, "Сбор");
}

TEST_F(CollectCommandTest, ADamagedDatabaseEndsTheCollectionRedWithTheWayForward) {
    const std::string remove =
        "Удалите его и соберите ленту и архив заново — собранные связки вернутся при следующем сборе.";
    const std::string db = Db().string();
    // Marks of the feed with these sticker numbers, written as an earlier collection left them.
    const auto WriteFeed = [&](int from, int to) {
        const HmDb::Connection c = HmDb::Open(Db());
        for (int i = from; i <= to; ++i)
            HmDb::InsertFeed(*c,
                             MetkaRow(i, "0104607001234562215old" + std::to_string(i), i, "r", 5,
                                      "2000000000015", "A", "2025-01-01T00:00:00Z", "complete", "sold"),
                             HmDb::NowIso());
    };
    const struct {
        const char* name;
        std::function<void()> damage;
        std::string told;
        QString cabInfo;
        std::int64_t archiveRows;  // after the run, -1: not to be counted
    } cases[] = {
        {"a page of the feed's rows damaged",
         [&] {
             WriteFeed(1, 300);
             DamageRowsOf(Db(), "feed");
         },
         "файл базы " + db + " повреждён. " + remove, "ИНН не указан · база: есть", 1},
        {"one row of the feed that cannot be decoded, its page sound",
         [&] {
             WriteFeed(200, 900);
             DamageRowsOf(Db(), "feed", Damage::OneRecord);
         },
         "файл базы " + db + " повреждён. " + remove, "ИНН не указан · база: есть", -1},
        {"a text file in the database's place",
         [&] {
             std::filesystem::create_directories(Db().parent_path());
             WriteFile(Db(), "это не база, а текст, который сюда кто-то сохранил под этим именем");
         },
         "файл " + db + " — не база Hollowmere или повреждён. " + remove, "ИНН не указан · база: не читается",
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HmTelemetry::ResetForTests();
        archiveCalls = 0;
        c.damage();
        ExpectCollectionFails(c.told, c.cabInfo);
        if (c.archiveRows >= 0) {
            EXPECT_EQ(HmDb::CountRowsOrThrow(Db(), "archive"), c.archiveRows);
        }
        window.reset();
        for (const char* end : {"", "-wal", "-shm"})
            std::filesystem::remove(db + end);
    }
}

// In a folder that takes no new file the database's WAL journal cannot be made: nothing is collected.
TEST_F(CollectCommandTest, ADatabaseInAFolderThatTakesNoFilesEndsRed) {
    HmDb::Open(Db());
    const FolderTakingNoFiles closed(Db().parent_path());
    if (!closed.Held()) GTEST_SKIP() << "this system lets the test add files to any folder";
    ExpectCollectionFails(
        "не удаётся открыть базу " + Db().string() + ": нет доступа к ней или к папке " +
            Db().parent_path().string() +
            " (в папке базы нужны права на запись — рядом с ней создаются файлы -wal и -shm). "
            "Дайте права на запись в эту папку и повторите.",
        "ИНН не указан · база: не читается");
}

TEST_F(CollectCommandTest, WithoutACabinetOrWhileBusyNothingHappens) {
    HmStore::Delete(cabinet);
    OpenWindow();
    const QString empty = StatusText();
    Click(Button("BtnCollect"));
    Settle();
    EXPECT_EQ(StatusText(), empty);
    EXPECT_FALSE(window->IsBusy());

    StoreCabinets({cabinet});
    window->LoadCabinets();
    Settle();
    ui::BusyGate::Token busy = HoldBusy();
    const QString chosen = StatusText();
    Click(Button("BtnCollect"));
    Settle();
    EXPECT_EQ(StatusText(), chosen);
    EXPECT_EQ(standIn.RequestCount(), 0u);
}

}  // namespace
}  // namespace hm::test
