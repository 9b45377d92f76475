// The window's commands when the marketplace keeps them out or is slow to answer: six answers 429 end
// a command in red with when to try again (never a shorter list, a skipped month or an empty report
// kept for hours), and a request that is being tried again says which attempt it is on.
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "common/Endpoints.h"
#include "matching/HmFindCache.h"
#include "storage/ExciseStore.h"
#include "storage/HmDb.h"
#include "storage/HmStore.h"
#include "support/VirtualClock.h"

namespace hm::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kExcise = "/api/v1/analytics/excise-report";
constexpr const char* kUpdate = "/content/v2/cards/update";
constexpr const char* kOrders = "/api/v3/orders";
constexpr const char* kArchive = "/api/marketplace/v3/fbs/orders/archive";
constexpr const char* kEmptyOrders = R"({"orders":[],"next":0})";
constexpr const char* kThrottled =
    "WB ограничивает частоту запросов (429): запрос не прошёл и с шестой попытки. Повторите через 1 мин.";

// An EAN-13 made of n, with its check digit: the sources keep only such barcodes.
std::string Barcode(int n) {
    const std::string data = "20" + Digits(n, 10);
    int sum = 0;
    for (std::size_t i = 0; i < data.size(); ++i)
        sum += (data[i] - '0') * (i % 2 == 0 ? 1 : 3);
    return data + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// One complete archive order of the month with its sticker number and marking code.
std::string ArchiveOrder(int sticker) {
    return R"({"orders":[{"id":)" + std::to_string(sticker) + R"(,"stickerId":)" + std::to_string(sticker) +
           R"(,"createdAt":"2025-12-02T10:00:00Z","metaDetails":[{"key":"sgtin","value":["0104607001234562215ser)" +
           std::to_string(sticker) +
           R"("]}],"status":{"supplierStatus":"complete","wbStatus":"sold"},"product":{"nmId":5,"article":"A","skus":["2000000000015"]}}],"next":0})";
}

void EnqueueThrottled(StandIn& standIn, const char* method, const char* path) {
    for (int i = 0; i < 6; ++i)
        standIn.Enqueue(method, path,
                        StandInAnswer::Status(429, "too many requests").Header("Retry-After", "1"));
}

class ThrottleAndRetryTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        clock.Reinstall();
        cabinet = Cabinet("Рондиса", "token-a", "7700000000");
        StoreCabinets({cabinet});
    }
    void WaitIdle() {
        ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }, 30s));
        Settle();
    }

    static std::vector<CardSpec> Cards(int count) {
        std::vector<CardSpec> cards;
        for (int i = 1; i <= count; ++i)
            cards.push_back(
                {.nmId = 100000 + i, .vendorCode = "art-" + std::to_string(i), .sizes = {{Barcode(i)}}});
        return cards;
    }

    // Opens the window on 51 ticked rows, each with its GTIN, and their cards as a Find leaves them: Add
    // sends them in two batches.
    void OpenWithTwoBatches() {
        std::vector<RowSpec> rows;
        std::vector<Json> snapshot;
        for (const CardSpec& card : Cards(51)) {
            RowSpec r;
            r.barcode = card.sizes[0][0];
            r.gtins = {Gtin(static_cast<int>(card.nmId - 100000))};
            r.nmId = std::to_string(card.nmId);
            rows.push_back(r);
            snapshot.push_back(ParseJson(CardText(card)));
        }
        StoreFindResult(cabinet, rows);
        OpenWindow();
        Settle();
        Session().SetCardSnapshot(std::move(snapshot));
    }

    HmCabinet cabinet;
};

// The cards list throttled on its second page: not the hundred cards of the first page as if they were
// all, nor a report that was never read kept as an empty one.
TEST_F(ThrottleAndRetryTest, AThrottledFindEndsRedAndKeepsNothingItDidNotRead) {
    StoreFindResult(cabinet, {{Barcode(1), {Gtin(1)}}});
    const std::vector<CardSpec> cards = Cards(150);
    standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage(cards, 0)));
    EnqueueThrottled(standIn, "POST", kCards);
    OpenWindow();
    Settle();
    const std::string saved = ReadFile(HmFindCache::PathFor(cabinet));

    Click(Button("BtnFind"));
    WaitIdle();
    EXPECT_EQ(StatusText().toStdString(), std::string("Ошибка поиска: ") + kThrottled);
    EXPECT_EQ(StatusColor(), kError);
    EXPECT_EQ(Session().GridRows()->size(), 0);
    EXPECT_EQ(ReadFile(HmFindCache::PathFor(cabinet)), saved);
    EXPECT_TRUE(standIn.Requests("POST", kExcise).empty());

    // The cards read, the report throttled: it is not cached, so the next Find asks for it again.
    standIn.Clear();
    standIn.SetDefault("POST", kCards, StandInAnswer::Json(CardsPage(Cards(3))));
    EnqueueThrottled(standIn, "POST", kExcise);
    Click(Button("BtnFind"));
    WaitIdle();
    EXPECT_EQ(StatusText().toStdString(), std::string("Ошибка поиска: ") + kThrottled);
    EXPECT_EQ(StatusColor(), kError);
    EXPECT_FALSE(ExciseStore::Load(cabinet).rows);

    standIn.Enqueue(
        "POST", kExcise,
        StandInAnswer::Json(R"({"response":{"data":[{"barcode":")" + Barcode(1) + R"(","excise_short":"01)" +
                            Gtin(1) + R"(21ser1","nm_id":100001}]}})"));
    Click(Button("BtnFind"));
    WaitIdle();
    EXPECT_TRUE(StatusText().startsWith("Найдено строк: 3")) << StatusText().toStdString();
    EXPECT_EQ(StatusColor(), kOk);
    EXPECT_EQ(standIn.Requests("POST", kExcise).size(), 7u);
    const ExciseStore::Cached cached = ExciseStore::Load(cabinet);
    ASSERT_TRUE(cached.rows);
    EXPECT_EQ(cached.rows->size(), 1u);
}

// A month of the archive throttled ends the collection there; the next one collects that month.
TEST_F(ThrottleAndRetryTest, AThrottledMonthFailsTheCollectionAndTheNextOneCollectsIt) {
    standIn.SetDefault("GET", kOrders, StandInAnswer::Json(kEmptyOrders));
    standIn.SetDefault("GET", kArchive, StandInAnswer::Json(kEmptyOrders));
    standIn.Enqueue("GET", kArchive, StandInAnswer::Json(ArchiveOrder(1001)));  // this month
    EnqueueThrottled(standIn, "GET", kArchive);                                 // the month before
    standIn.Enqueue("GET", kArchive, StandInAnswer::Json(ArchiveOrder(1001)));  // the next run
    standIn.Enqueue("GET", kArchive, StandInAnswer::Json(ArchiveOrder(1002)));
    OpenWindow();

    Click(Button("BtnCollect"));
    WaitIdle();
    EXPECT_EQ(StatusText().toStdString(), std::string("Ошибка сбора: ") + kThrottled);
    EXPECT_EQ(StatusColor(), kError);
    // Nothing was asked past the month that could not be read.
    EXPECT_EQ(standIn.Requests("GET", kArchive).size(), 7u);
    EXPECT_EQ(HmDb::CountRows(HmStore::DbPathFor(cabinet), "archive"), 1);

    Click(Button("BtnCollect"));
    WaitIdle();
    EXPECT_EQ(
        StatusText(),
        "Сбор завершён. Лента: +0 связок, архив: +1. Всего связок в базе: 2. Теперь можно нажимать «Найти».");
    EXPECT_EQ(StatusColor(), kOk);
}

// A batch kept out by the limit was neither refused by WB nor answered empty.
TEST_F(ThrottleAndRetryTest, AThrottledBatchIsReportedAsTheLimitNotAsAnEmptyAnswer) {
    OpenWithTwoBatches();
    standIn.Enqueue("POST", kUpdate, StandInAnswer::Json("{}"));
    EnqueueThrottled(standIn, "POST", kUpdate);

    Click(Button("BtnAdd"));
    WaitIdle();
    const std::string status = StatusText().toStdString();
    EXPECT_NE(status.find(kThrottled), std::string::npos) << status;
    EXPECT_EQ(status.find("пустой ответ"), std::string::npos) << status;
    EXPECT_EQ(StatusColor(), kError);
    EXPECT_EQ(standIn.Requests("POST", kUpdate).size(), 7u);
    EXPECT_TRUE(standIn.Requests("POST", kCards).empty());
}

// A virtual clock that holds the first wait of the given length, in real time, until the test lets it
// go: the status of a request waiting for its next attempt can be looked at for as long as needed.
class HoldingClock : public VirtualClock {
public:
    HoldingClock(TimePoint now, Duration held) : VirtualClock(now), held_(held) {}
    bool SleepFor(Duration d, std::stop_token stop) override {
        {
            std::unique_lock lock(mu_);
            if (d == held_ && !open_) {
                holding_ = true;
                cv_.notify_all();
                if (!cv_.wait(lock, stop, [&] { return open_; })) return false;
            }
        }
        return VirtualClock::SleepFor(d, stop);
    }
    bool Holding() {
        std::lock_guard lock(mu_);
        return holding_;
    }
    void Open() {
        std::lock_guard lock(mu_);
        open_ = true;
        cv_.notify_all();
    }

private:
    const Duration held_;
    std::mutex mu_;
    std::condition_variable_any cv_;
    bool holding_ = false;
    bool open_ = false;
};

// Each command's requests say, while they wait for their next attempt, which attempt comes and why,
// after the text the command showed; neutral, as the run is still under way.
TEST_F(ThrottleAndRetryTest, ARequestTriedAgainShowsItsAttemptAfterTheCommandsText) {
    // A real time-out, short: the exchange that hangs costs it once.
    Endpoints::SetTimeout(Endpoints::Exchange::Shared, 1500ms);
    struct Case {
        const char* name;
        const char* button;
        std::function<void()> script;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Find, WB answering 500", "BtnFind",
         [&] {
             standIn.Enqueue("POST", kCards, StandInAnswer::Status(500, "internal error"));
             standIn.SetDefault("POST", kCards, StandInAnswer::Json(CardsPage(Cards(2))));
             standIn.SetDefault("POST", kExcise, StandInAnswer::Json(R"({"response":{"data":[]}})"));
         },
         "Ищу GTIN: читаю карточки и три источника… — WB ответил ошибкой 500, попытка 2 из 6…"},
        {"Add, WB not answering", "BtnAdd",
         [&] {
             standIn.Enqueue("POST", kUpdate, StandInAnswer::Json("{}").Delay(10s));
             standIn.SetDefault("POST", kUpdate, StandInAnswer::Json("{}"));
         },
         "Отправляю в WB: пачка 1 из 2 (50 шт.). У WB лимит 10 запросов в минуту — это занимает время, окно "
         "не закрывайте. — WB не ответил, попытка 2 из 6…"},
        {"Collect, WB limiting requests", "BtnCollect",
         [&] {
             standIn.Enqueue("GET", kOrders, StandInAnswer::Status(429).Header("Retry-After", "4"));
             standIn.SetDefault("GET", kOrders, StandInAnswer::Json(kEmptyOrders));
             standIn.SetDefault("GET", kArchive, StandInAnswer::Json(kEmptyOrders));
         },
         "Собираю ленту и архив из WB. Это несколько минут — окно можно не закрывать. — WB ограничивает "
         "частоту запросов, попытка 2 из 6…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        standIn.Clear();
        clock.Reinstall();
        OpenWithTwoBatches();
        c.script();

        // Every retry of these answers waits 5 s: the first such wait is held.
        HoldingClock holding(clock->Now(), 5s);
        Clock::Install(&holding);
        Click(Button(c.button));
        const bool held = WaitUntil([&] { return holding.Holding(); }, 20s);
        Settle();
        EXPECT_TRUE(held);
        EXPECT_EQ(StatusText().toStdString(), c.shown);
        EXPECT_EQ(StatusColor(), kNeutral);
        EXPECT_TRUE(window->IsBusy());
        holding.Open();
        WaitIdle();
        Clock::Install(&*clock);
        EXPECT_NE(StatusColor(), kNeutral) << StatusText().toStdString();
    }
}

// Once the request tried again got through, the command's own text comes back until its next one.
TEST_F(ThrottleAndRetryTest, TheCommandsTextComesBackOnceTheRequestGotThrough) {
    standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage(Cards(2))));
    standIn.Enqueue("POST", kExcise, StandInAnswer::Status(502));
    standIn.Enqueue("POST", kExcise, StandInAnswer::Held(200, R"({"response":{"data":[]}})"));
    OpenWindow();
    const auto log = WatchStatus();
    Click(Button("BtnFind"));
    ASSERT_TRUE(WaitUntil([&] { return standIn.Requests("POST", kExcise).size() == 2; }));
    standIn.ReleaseHeld();
    WaitIdle();
    EXPECT_TRUE(StatusText().startsWith("Найдено строк: 2")) << StatusText().toStdString();

    const std::vector<std::string> texts = log->Texts();
    const auto retried = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.starts_with("Ищу GTIN: читаю отчёт о маркировке… — ") && t.find("попытка 2 из 6") != t.npos;
    });
    ASSERT_NE(retried, texts.end());
    ASSERT_NE(retried + 1, texts.end());
    EXPECT_EQ(*(retried + 1), "Ищу GTIN: читаю отчёт о маркировке…");
}

}  // namespace
}  // namespace hm::test
