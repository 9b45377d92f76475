// "Добавить" end to end: the real window driven through its controls, real HTTP to the stand-in playing
// the content API, virtual time. Each road is checked by what the marketplace received (bodies, order,
// virtual times), the operation log and the telemetry queue, not only by the status bar.
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "common/FileIo.h"
#include "common/Json.h"
#include "matching/CardIndex.h"
#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "ui/window/ShownText.h"

namespace hm::test {
namespace {

constexpr const char* kUpdate = "/content/v2/cards/update";
constexpr const char* kErrors = "/content/v2/cards/error/list";

const std::string kBanner = "--- Hollowmere 1.0.15: добавляю GTIN, отмечено строк ";

// Barcodes of 13 digits, never a GTIN-14.
std::string Barcode(int n) {
    return "20" + Digits(n, 11);
}

// Rounds rather than truncates, so a value such as 0.7 s that binary floating point holds slightly
// short still becomes the exact Duration the virtual clock records. Secs(5.8) then compares equal
// to the gap between two request arrivals.
Duration Secs(double s) {
    return std::chrono::round<Duration>(std::chrono::duration<double>(s));
}

// Turns a list of seconds into Durations in the same order, so whole timelines such as {0, 60,
// 60.7} can be compared with Times() or clock->Waits() in one EXPECT_EQ.
std::vector<Duration> SecsList(const std::vector<double>& list) {
    std::vector<Duration> out;
    for (double s : list)
        out.push_back(Secs(s));
    return out;
}

// One error-list batch: vendor codes with their errors, as a JSON object text.
std::string Item(const std::string& errors, const std::string& updatedAt = "2026-01-01T09:00:00Z") {
    // The batchUUID is the same for every item; only the errors object and updatedAt vary. The
    // updatedAt value is what the log's "(пакет от …)" suffix repeats, so the default must match
    // the batch strings the tests build.
    return R"({"batchUUID":"b-1","errors":)" + errors + R"(,"updatedAt":")" + updatedAt + R"("})";
}

// Builds a single page of the error list whose cursor says there is no next page, so the command
// stops after one read. An empty items vector gives a page with an empty list, which the repair
// test uses for "no refusal left".
std::string ErrorPage(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& i : items)
        list += (list.empty() ? "" : ",") + i;
    return R"({"data":{"items":[)" + list + R"(],"cursor":{"next":false}},"error":false,"errorText":""})";
}

// Every row built here is a row the run should send: it has one GTIN candidate and the RowSpec
// defaults for the rest. Tests that need a skipped row change check, valid, gtinInCard or the
// gtins list after building it.
RowSpec Row(const std::string& barcode, const std::string& gtin, const std::string& nmId,
            const std::string& name = "Платье") {
    RowSpec r;
    r.barcode = barcode;
    r.gtins = {gtin};
    r.nmId = nmId;
    r.name = name;
    return r;
}

// Reads the codes of one size of one update body in the order sent, e.g. {barcode, gtin} once a
// GTIN was added. The .at(size) call throws when the body has fewer sizes, so a missing size fails
// the test instead of reading past the array.
std::vector<std::string> Skus(const Json& body, std::size_t size) {
    std::vector<std::string> out;
    for (const Json& code : body.Find("sizes")->AsArray().at(size).Find("skus")->AsArray())
        out.push_back(code.AsString());
    return out;
}

// Every body of a cards/update request names its card by nmID. Tests collect these to check which
// cards went out, and in what order, across batches.
std::int64_t IdOf(const Json& body) {
    return *body.Find("nmID")->ToInt64();
}

// The log's name of cards first…last of the test's numbering (card i has nmID 100000 + i).
std::string Cards(int first, int last) {
    const std::string count =
        std::to_string(last - first + 1) + " шт., nmID " + std::to_string(100000 + first);
    return first == last ? count : count + " … " + std::to_string(100000 + last);
}

// The log's line on a batch the marketplace took.
std::string Accepted(int batch, int batches, int first, int last) {
    // Accepted(2, 5, 51, 100) gives "пачка 2 из 5 (50 шт., nmID 100051 … 100100) принята WB". Each
    // batch of 50 starts at card b*50+1 of the test's numbering.
    return "пачка " + std::to_string(batch) + " из " + std::to_string(batches) + " (" + Cards(first, last) +
           ") принята WB";
}

// Drives the Add command through the real window. Each test can replay the run from the requests
// standIn recorded, the operation log file and the telemetry queue.
class AddCommandTest : public GridTest {
protected:
    void SetUp() override {
        GridTest::SetUp();
        // The clock is reinstalled after the grid fixture's SetUp, so each test's virtual time and
        // recorded waits begin empty.
        clock.Reinstall();
    }

    // Opens the window with the rows restored and, when given, the cards as Find leaves them.
    void Open(const std::vector<RowSpec>& rows, const std::vector<CardSpec>& cards = {}) {
        Show(rows);
        std::vector<Json> snapshot;
        for (const CardSpec& c : cards)
            snapshot.push_back(ParseJson(CardText(c)));
        // The snapshot is set after Show. With no cards given it is empty, and the command then
        // reads the cards list itself before planning, as the batch test relies on.
        Session().SetCardSnapshot(std::move(snapshot));
    }

    // Between the cases of one test: no requests, log, telemetry or pacing left from the case before.
    void Fresh() {
        // Each step removes one source of leftovers. Cleared requests keep Paths() and Times() to
        // this case, a removed log file lets LogLines() start empty, reset telemetry empties the
        // queue, and a reinstalled clock restarts pacing so the first request is not held by the
        // previous case's last one.
        standIn.Clear();
        std::filesystem::remove(HmLog::Path());
        HmTelemetry::ResetForTests();
        clock.Reinstall();
    }

    void Start() {
        // start is taken before the click, so Times() measures each request from the moment the
        // run began. A first request at 0 therefore shows that nothing was waited before it.
        start = clock->Now();
        Click(Button("BtnAdd"));
    }
    void WaitIdle() {
        // The 30 s bound is on WaitUntil, not on virtual time. Runs that wait 60 virtual seconds
        // still finish inside it. Settle then lets the final status and focus changes land before
        // the checks read them.
        ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }, std::chrono::seconds(30)));
        Settle();
    }
    void RunAdd() {
        Start();
        WaitIdle();
    }
    // Waits until the stand-in has seen that many requests of the path, then lets the posted status show.
    void WaitFor(const char* path, std::size_t n) {
        // Uses >= rather than == because later requests may already have arrived by the time the
        // condition is polled.
        ASSERT_TRUE(WaitUntil([&] { return standIn.Requests("POST", path).size() >= n; }));
        Settle();
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        // A run that stopped before writing anything leaves no file, and that reads as an empty
        // log rather than as an error.
        if (!std::filesystem::exists(HmLog::Path())) return lines;
        const std::string text = ReadFile(HmLog::Path());
        std::size_t at = 0;
        while (at < text.size()) {
            // The log's lines end in CRLF. A last line without one is still taken, because the
            // npos case below breaks only after pushing it. A file ending in CRLF stops the loop
            // with no empty line, since at then equals the text's size.
            const std::size_t end = text.find("\r\n", at);
            // When no CRLF is left, end is npos and end - at is huge, so substr takes the rest of
            // the text.
            const std::string line = text.substr(at, end - at);
            lines.push_back(line.substr(20));  // "dd.MM.yyyy HH:mm:ss "
            if (end == std::string::npos) break;
            at = end + 2;
        }
        return lines;
    }
    std::vector<HmTelemetryEntry> Entries(const std::string& level, const std::string& kind) const {
        // Filters the whole telemetry queue by level and kind. Tests use ("summary", "result") for
        // a finished run's summary and ("error", "exception") for a failure, and check how many of
        // each a run left.
        std::vector<HmTelemetryEntry> out;
        for (const HmTelemetryEntry& e : HmTelemetry::Queue())
            if (e.level == level && e.kind == kind) out.push_back(e);
        return out;
    }
    std::vector<std::string> Paths() const {
        // Lists every recorded request in arrival order, whatever its path. This is how tests
        // check that nothing, such as a presence check or an error-list read, went out after a run
        // should have stopped.
        std::vector<std::string> out;
        for (const StandInRequest& r : standIn.Requests())
            out.push_back(r.path);
        return out;
    }
    std::vector<Duration> Times() const {
        std::vector<Duration> out;
        // Each time is relative to start, so these values are virtual seconds since the click,
        // e.g. {0, 60, 60.7} for update, presence check and error list.
        for (const StandInRequest& r : standIn.Requests())
            out.push_back(r.at - start);
        return out;
    }
    std::vector<Json> Sent(std::size_t update) const {
        // The index counts only cards/update POSTs: 0 is the first batch, and 1 is the second
        // batch or the repair request. Each body in the parsed array is one card.
        return ParseJson(standIn.Requests("POST", kUpdate).at(update).body).AsArray();
    }
    std::string SizeLine(std::size_t update) const {
        // Rebuilds the log's size line from the request that actually went out, with its body
        // count and byte length. Expected logs therefore never hard-code byte sizes that depend on
        // JSON formatting.
        const std::vector<StandInRequest> updates = standIn.Requests("POST", kUpdate);
        return "cards/update: карточек в запросе " + std::to_string(Sent(update).size()) + ", тело " +
               std::to_string(updates.at(update).body.size()) + " байт";
    }
    static std::string LogPath() { return FileIo::PathText(HmLog::Path()); }

    void ExpectIdle() {
        // Every finished run, successful or not, must leave the window able to take another
        // command. Both buttons are checked because the busy state disables Find as well as Add.
        EXPECT_FALSE(window->IsBusy());
        EXPECT_TRUE(Button("BtnAdd")->isEnabled());
        EXPECT_TRUE(Button("BtnFind")->isEnabled());
    }

    // Set by Start(). Times() and the arrival checks measure from it, so it must be taken again in
    // every case of a looped test.
    TimePoint start;
};

TEST_F(AddCommandTest, WritesTheChosenGtinsIntoTheirCardsAndConfirmsThem) {
    // Four rows on card 502 that must not reach its body: one unticked, one whose GTIN is already
    // in the card, one marked invalid, and one with no GTIN to choose. Each keeps its size's
    // barcode alone in the body.
    RowSpec unticked = Row(Barcode(4), Gtin(4), "502");
    unticked.check = false;
    RowSpec inCard = Row(Barcode(5), Gtin(5), "502");
    inCard.gtinInCard = true;
    RowSpec invalid = Row(Barcode(6), Gtin(6), "502");
    invalid.valid = false;
    RowSpec noOption = Row(Barcode(7), Gtin(7), "502");
    noOption.gtins.clear();
    // The last field is the card's group; here each card has its own. Card 502 has four sizes, one
    // per barcode 3 to 6, so the body must touch only the first.
    const std::vector<CardSpec> cards = {
        {501, "art-501", {{Barcode(1)}, {Barcode(2)}}, 7},
        {502, "art-502", {{Barcode(3)}, {Barcode(4)}, {Barcode(5)}, {Barcode(6)}}, 8},
        {503, "art-503", {{Barcode(8)}}, 9},
    };
    // Barcode 8's two rows carry nmID "0" and an empty id. They are ticked, yet card 503 gets no
    // body, and the banner counts 3 of the nine rows.
    Open({Row(Barcode(1), Gtin(1), "501", "Платье красный"), unticked,
          Row(Barcode(2), Gtin(2), "501", "Платье L"), Row(Barcode(8), Gtin(8), "0"),
          Row(Barcode(8), Gtin(8), ""), Row(Barcode(3), Gtin(3), "502", "Шарф"), inCard, invalid, noOption},
         cards);
    // The presence check's answer: 501 gained both GTINs and 502 its one, so all 3 sent GTINs are
    // found and the run reports success.
    std::vector<CardSpec> after = cards;
    after[0].sizes = {{Barcode(1), Gtin(1)}, {Barcode(2), Gtin(2)}};
    after[1].sizes[0] = {Barcode(3), Gtin(3)};
    standIn.Enqueue("POST", kUpdate, StandInAnswer::Json("{}"));
    standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage(after)));

    RunAdd();

    // The cards Find read are used as they are: the update comes first, the presence check 60 s later.
    EXPECT_EQ(Paths(), (std::vector<std::string>{kUpdate, kCards}));
    // With Find's cards in the snapshot there is no cards-list read before the update, and no gate
    // wait before it, so the update arrives at 0 and the only clock wait is the 60 s before the
    // check.
    EXPECT_EQ(Times(), SecsList({0, 60}));
    EXPECT_EQ(clock->Waits(), SecsList({60}));
    // The run sends the fixture cabinet's token as a Bearer header on its requests.
    EXPECT_EQ(standIn.Requests()[0].Header("Authorization"), "Bearer token-a");

    // One body per card; both rows of 501 in one body, each GTIN in its own size, the unticked row's
    // barcode left alone.
    const std::vector<Json> bodies = Sent(0);
    // Two bodies, not three: card 503 has no row with a usable id, so it is not in the request.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(IdOf(bodies[0]), 501);
    EXPECT_EQ(Skus(bodies[0], 0), (std::vector<std::string>{Barcode(1), Gtin(1)}));
    EXPECT_EQ(Skus(bodies[0], 1), (std::vector<std::string>{Barcode(2), Gtin(2)}));
    EXPECT_EQ(IdOf(bodies[1]), 502);
    EXPECT_EQ(Skus(bodies[1], 0), (std::vector<std::string>{Barcode(3), Gtin(3)}));
    // Sizes 1 to 3 of card 502 hold barcodes 4, 5 and 6, whose rows were skipped, so each keeps
    // exactly its one barcode and gains no GTIN.
    for (std::size_t size = 1; size < 4; ++size)
        EXPECT_EQ(Skus(bodies[1], size).size(), 1u) << size;

    // Both rows of card 501 share one plan line: their names are joined with " / " and their GTINs
    // with ", ", in row order.
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  kBanner + "3 ---",
                  "отправляю: Платье красный / Платье L | nmID 501 | GTIN " + Gtin(1) + ", " + Gtin(2),
                  "отправляю: Шарф | nmID 502 | GTIN " + Gtin(3),
                  SizeLine(0),
                  "пачка 1 из 1 (2 шт., nmID 501 … 502) принята WB",
              }));
    EXPECT_EQ(StatusText(), "Готово: все GTIN (3) на месте в карточках.");
    EXPECT_EQ(StatusColor(), kOk);
    // Only one telemetry entry is written, the summary; a successful run adds no other kind.
    const auto summaries = Entries("summary", "result");
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].text, "Добавить: отправлено 2 карточек, все GTIN (3) применились");
    EXPECT_EQ(summaries[0].stage, "Добавить");
    EXPECT_EQ(HmTelemetry::Queue().size(), 1u);
    // The snapshot keeps all three cards after the run, including 503 that was not sent.
    EXPECT_EQ(Session().CardSnapshot().size(), 3u);
    ExpectIdle();
}

TEST_F(AddCommandTest, BodiesGoOutInAnnouncedBatchesOfFiftyPacedByTheCardUpdate) {
    struct Case {
        int cards;
        // Sizes of the cards/update requests in order: 50 cards per request, with the rest in the
        // last one.
        std::vector<std::size_t> batches;
        // Arrival of each update at the stand-in. The card update spaces its own starts 6.5 s apart
        // before the content gate; the gate holds the first one back 0.7 s after the cards list, so the
        // first two arrive 5.8 s apart and every later pair 6.5 s.
        std::vector<double> updatesAt;
        // Every wait the virtual clock made, in order. For 120 cards these are 0.7 between the two
        // list pages, 0.7 before the first update, 5.8 and 6.5 between updates, 60 before the
        // presence check and 0.7 before its second page.
        std::vector<double> waits;
    };
    // A worked timeline for 120 cards: list page one at 0, page two at 0.7, updates at 1.4, 7.2
    // (1.4 + 5.8) and 13.7 (7.2 + 6.5), then the presence check at 73.7. For 50 cards, one page at
    // 0 and one update at 0.7.
    const Case cases[] = {
        {50, {50}, {0.7}, {0.7, 60}},
        {51, {50, 1}, {0.7, 6.5}, {0.7, 5.8, 60}},
        {120, {50, 50, 20}, {1.4, 7.2, 13.7}, {0.7, 0.7, 5.8, 6.5, 60, 0.7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cards);
        // Each case gets a new window and clean requests, log, telemetry, pacing and clock waits,
        // so every expected list holds only this case's numbers.
        window.reset();
        Fresh();
        clock->ClearWaits();
        std::vector<RowSpec> rows;
        std::vector<CardSpec> cards, after;
        for (int i = 1; i <= c.cards; ++i) {
            rows.push_back(Row(Barcode(i), Gtin(i), std::to_string(100000 + i)));
            cards.push_back({100000 + i, "art-" + std::to_string(i), {{Barcode(i)}}});
            after.push_back({100000 + i, "art-" + std::to_string(i), {{Barcode(i), Gtin(i)}}});
        }
        // No Find before: the command reads the cards itself.
        Open(rows);
        // Pages of 100 cards, as the command asks for them: 120 cards need pages starting at 0 and
        // at 100.
        for (std::size_t from = 0; from < cards.size(); from += 100)
            standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage(cards, from)));
        for (std::size_t b = 0; b < c.batches.size(); ++b)
            standIn.Enqueue("POST", kUpdate, StandInAnswer::Held(200, "{}"));
        // The first presence-check page is held too, so the waiting status can be read before the
        // run ends. Any further pages answer at once.
        standIn.Enqueue("POST", kCards, StandInAnswer::Held(200, CardsPage(after)));
        for (std::size_t from = 100; from < after.size(); from += 100)
            standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage(after, from)));

        Start();
        for (std::size_t b = 0; b < c.batches.size(); ++b) {
            WaitFor(kUpdate, b + 1);
            const std::string n = std::to_string(c.batches.size());
            // A single batch shows only the preparing text. Several batches show which one is
            // going out and how many cards it holds, e.g. "пачка 3 из 3 (20 шт.)" for the 120-card
            // case.
            EXPECT_EQ(
                StatusText().toStdString(),
                c.batches.size() == 1
                    ? "Готовлю обновление карточек…"
                    : "Отправляю в WB: пачка " + std::to_string(b + 1) + " из " + n + " (" +
                          std::to_string(c.batches[b]) +
                          " шт.). У WB лимит 10 запросов в минуту — это занимает время, окно не закрывайте.");
            EXPECT_EQ(StatusColor(), kNeutral);
            standIn.ReleaseHeld();
        }
        // Ceiling division: 120 cards give (120 + 99) / 100 = 2 list pages, and 50 or 51 give 1.
        const std::size_t pages = (cards.size() + 99) / 100;
        // pages + 1 counts the list's pages plus the held first page of the presence check, whose
        // arrival shows the 60 s wait is over.
        WaitFor(kCards, pages + 1);
        EXPECT_EQ(StatusText().toStdString(), "Отправлено карточек: " + std::to_string(c.cards) +
                                                  ". Жду применения (до 60 с) и перечитываю…");
        standIn.ReleaseHeld();
        WaitIdle();

        std::vector<std::int64_t> ids;
        std::vector<std::string> sendLines;
        const std::vector<StandInRequest> updates = standIn.Requests("POST", kUpdate);
        ASSERT_EQ(updates.size(), c.batches.size());
        for (std::size_t b = 0; b < updates.size(); ++b) {
            const std::vector<Json> bodies = Sent(b);
            EXPECT_EQ(bodies.size(), c.batches[b]);
            for (const Json& body : bodies)
                ids.push_back(IdOf(body));
            EXPECT_EQ(updates[b].at - start, Secs(c.updatesAt[b]));
            sendLines.push_back(SizeLine(b));
            // Batch b starts at card b * 50 + 1 of the test's numbering. For batch index 2 of 120
            // cards that is card 101, and its last is 101 + 20 - 1 = 120.
            const int first = static_cast<int>(b * 50 + 1);
            sendLines.push_back(Accepted(static_cast<int>(b + 1), static_cast<int>(c.batches.size()), first,
                                         first + static_cast<int>(c.batches[b]) - 1));
        }
        std::vector<std::int64_t> expectedIds;
        for (int i = 1; i <= c.cards; ++i)
            expectedIds.push_back(100000 + i);
        // Taken over all batches, the nmIDs must be each card exactly once and in row order, so
        // batching neither drops, repeats nor reorders cards.
        EXPECT_EQ(ids, expectedIds);
        EXPECT_EQ(Skus(Sent(updates.size() - 1).back(), 0),
                  (std::vector<std::string>{Barcode(c.cards), Gtin(c.cards)}));
        // The presence check's first request comes exactly 60 virtual seconds after the last
        // update arrived, however many batches went out.
        EXPECT_EQ(standIn.Requests("POST", kCards)[pages].at - updates.back().at, Secs(60));
        EXPECT_EQ(clock->Waits(), SecsList(c.waits));

        const std::vector<std::string> log = LogLines();
        // One banner line, one plan line per card, then a size line and an outcome line per batch.
        // For 120 cards that is 1 + 120 + 6 = 127 lines.
        ASSERT_EQ(log.size(), 1 + static_cast<std::size_t>(c.cards) + 2 * c.batches.size());
        EXPECT_EQ(log.front(), kBanner + std::to_string(c.cards) + " ---");
        // Index c.cards holds the last plan line because index 0 is the banner, which shows every
        // plan line is written before any size line.
        EXPECT_EQ(
            log[static_cast<std::size_t>(c.cards)],
            "отправляю: Платье | nmID " + std::to_string(100000 + c.cards) + " | GTIN " + Gtin(c.cards));
        // Each batch's size, then what became of it.
        EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(sendLines.size()), log.end()),
                  sendLines);

        EXPECT_EQ(StatusText().toStdString(),
                  "Готово: все GTIN (" + std::to_string(c.cards) + ") на месте в карточках.");
        EXPECT_EQ(StatusColor(), kOk);
        const auto summaries = Entries("summary", "result");
        ASSERT_EQ(summaries.size(), 1u);
        EXPECT_EQ(summaries[0].text, "Добавить: отправлено " + std::to_string(c.cards) +
                                         " карточек, все GTIN (" + std::to_string(c.cards) + ") применились");
        // The cards read stay for later commands.
        EXPECT_EQ(Session().CardSnapshot().size(), static_cast<std::size_t>(c.cards));
        ExpectIdle();
    }
}

// A big cabinet's plan is made a part per turn of the event loop: every card is still sent once, in
// order, and the run ends as a small one does.
TEST_F(AddCommandTest, ABigPlanMadeInPartsSendsEveryCardOnce) {
    constexpr int kCardCount = 1210;
    // Ceiling division gives 25 batches for 1210 cards: 24 full ones and a last one of 10, cards
    // 1201 to 1210, which the final log line checks via kCardCount - 9.
    constexpr int kBatches = (kCardCount + 49) / 50;
    std::vector<RowSpec> rows;
    std::vector<CardSpec> cards, after;
    for (int i = 1; i <= kCardCount; ++i) {
        rows.push_back(Row(Barcode(i), Gtin(i), std::to_string(100000 + i)));
        cards.push_back({100000 + i, "art-" + std::to_string(i), {{Barcode(i)}}});
        after.push_back({100000 + i, "art-" + std::to_string(i), {{Barcode(i), Gtin(i)}}});
    }
    // The snapshot is given, so no cards list is read before sending. Only the 25 updates and the
    // 13 presence-check pages are answered.
    Open(rows, cards);
    for (int b = 0; b < kBatches; ++b)
        standIn.Enqueue("POST", kUpdate, StandInAnswer::Json("{}"));
    for (std::size_t from = 0; from < after.size(); from += 100)
        standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage(after, from)));
    RunAdd();

    std::vector<std::int64_t> ids, expectedIds;
    for (std::size_t b = 0; b < standIn.Requests("POST", kUpdate).size(); ++b)
        for (const Json& body : Sent(b))
            ids.push_back(IdOf(body));
    for (int i = 1; i <= kCardCount; ++i)
        expectedIds.push_back(100000 + i);
    EXPECT_EQ(ids, expectedIds);
    const std::vector<std::string> log = LogLines();
    // 1 banner + 1210 plan lines + 2 × 25 batch lines = 1261.
    EXPECT_EQ(log.size(), 1u + kCardCount + 2 * kBatches);
    EXPECT_EQ(log.back(), Accepted(kBatches, kBatches, kCardCount - 9, kCardCount));
    EXPECT_EQ(StatusText().toStdString(),
              "Готово: все GTIN (" + std::to_string(kCardCount) + ") на месте в карточках.");
    ExpectIdle();
}

TEST_F(AddCommandTest, ARefusedBatchEndsTheRunWithoutWaitingOrChecking) {
    std::vector<RowSpec> rows;
    std::vector<CardSpec> cards;
    for (int i = 1; i <= 51; ++i) {
        rows.push_back(Row(Barcode(i), Gtin(i), std::to_string(100000 + i)));
        cards.push_back({100000 + i, "art-" + std::to_string(i), {{Barcode(i)}}});
    }
    Open(rows, cards);
    // The first batch is answered normally; the second gets a 200 answer whose JSON says error
    // with a text, which the run treats as a refusal.
    standIn.Enqueue("POST", kUpdate, StandInAnswer::Json("{}"));
    standIn.Enqueue("POST", kUpdate,
                    StandInAnswer::Json(R"({"error":true,"errorText":"Превышен лимит карточек"})"));

    RunAdd();

    // The first batch stays sent; nothing follows the refused second one.
    EXPECT_EQ(Paths(), (std::vector<std::string>{kUpdate, kUpdate}));
    EXPECT_EQ(Sent(0).size(), 50u);
    EXPECT_EQ(Sent(1).size(), 1u);
    // The only wait is the 6.5 s pacing between the two updates. Neither the 60 s wait nor the
    // presence check follows a refusal.
    EXPECT_EQ(clock->Waits(), SecsList({6.5}));
    EXPECT_EQ(StatusText(), "WB отклонил отправку: Превышен лимит карточек");
    EXPECT_EQ(StatusColor(), kError);
    const std::vector<std::string> log = LogLines();
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(
        std::vector<std::string>(log.end() - 6, log.end()),
        (std::vector<std::string>{SizeLine(0), Accepted(1, 2, 1, 50), SizeLine(1),
                                  "cards/update: WB вернул error=true, errorText=Превышен лимит карточек",
                                  "пачка 2 из 2 (1 шт., nmID 100051) не принята WB",
                                  "отправка отклонена: Превышен лимит карточек"}));
    // A refusal leaves neither a summary nor an exception entry in telemetry; only the log and the
    // red status record it.
    EXPECT_TRUE(Entries("summary", "result").empty());
    EXPECT_TRUE(Entries("error", "exception").empty());
    ExpectIdle();
}

// A run that stops while sending: the log says which batches the marketplace took, which one it did not
// confirm or refused and why, and which never went out; the failure text says how far it got.
TEST_F(AddCommandTest, AStoppedSendingRecordsWhichBatchesWentThroughAndWhichNeverWent) {
    const std::string answer = R"({"title":"internal server error"})";
    const std::string cause = "HTTP 500: " + answer;
    const std::string failure = "Ошибка добавления: " + cause + ". ";
    // Builds the log line for a batch whose request failed, naming its cards and the HTTP cause,
    // e.g. batch 2 of 5 covers cards 51 to 100.
    const auto notConfirmed = [&](int batch, int batches, int first, int last) {
        return "пачка " + std::to_string(batch) + " из " + std::to_string(batches) + " (" +
               Cards(first, last) + ") — WB не подтвердил приём: " + cause;
    };
    struct Case {
        const char* name;
        int cards;
        int stopsAt;                        // the batch WB does not take, from 1
        bool refused;                       // WB refuses it rather than failing six times
        std::vector<std::string> outcomes;  // the log's lines on the batches, in order
        std::string status;
    };
    const std::vector<Case> cases = {
        {"the second of five fails",
         250,
         2,
         false,
         {Accepted(1, 5, 1, 50), notConfirmed(2, 5, 51, 100),
          "пачки 3–5 из 5 (" + Cards(101, 250) + ") не отправлены"},
         failure +
             "До сбоя WB принял пачек: 1 из 5 (карточек: 50 из 250), пачку 2 WB не подтвердил, пачки 3–5 не "
             "отправлены. Подробности: " +
             LogPath()},
        {"the first of three fails",
         120,
         1,
         false,
         {notConfirmed(1, 3, 1, 50), "пачки 2–3 из 3 (" + Cards(51, 120) + ") не отправлены"},
         failure + "Пачку 1 из 3 WB не подтвердил, пачки 2–3 не отправлены. Подробности: " + LogPath()},
        {"the first of two fails",
         51,
         1,
         false,
         {notConfirmed(1, 2, 1, 50), "пачка 2 из 2 (" + Cards(51, 51) + ") не отправлена"},
         failure + "Пачку 1 из 2 WB не подтвердил, пачка 2 не отправлена. Подробности: " + LogPath()},
        {"the last fails",
         101,
         3,
         false,
         {Accepted(1, 3, 1, 50), Accepted(2, 3, 51, 100), notConfirmed(3, 3, 101, 101)},
         failure +
             "До сбоя WB принял пачек: 2 из 3 (карточек: 100 из 101), пачку 3 WB не подтвердил. "
             "Подробности: " +
             LogPath()},
        {"the second of five refused",
         250,
         2,
         true,
         {Accepted(1, 5, 1, 50), "пачка 2 из 5 (" + Cards(51, 100) + ") не принята WB",
          "пачки 3–5 из 5 (" + Cards(101, 250) + ") не отправлены"},
         "WB отклонил отправку: Превышен лимит карточек"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        Fresh();
        std::vector<RowSpec> rows;
        std::vector<CardSpec> cards;
        for (int i = 1; i <= c.cards; ++i) {
            rows.push_back(Row(Barcode(i), Gtin(i), std::to_string(100000 + i)));
            cards.push_back({100000 + i, "art-" + std::to_string(i), {{Barcode(i)}}});
        }
        Open(rows, cards);
        // Every batch before the one that stops the run is answered normally.
        for (int b = 1; b < c.stopsAt; ++b)
            standIn.Enqueue("POST", kUpdate, StandInAnswer::Json("{}"));
        if (c.refused)
            standIn.Enqueue("POST", kUpdate,
                            StandInAnswer::Json(R"({"error":true,"errorText":"Превышен лимит карточек"})"));
        else
            for (int attempt = 0; attempt < 6; ++attempt)
                standIn.Enqueue("POST", kUpdate, StandInAnswer::Json(answer, 500));

        RunAdd();

        // Nothing goes out after the batch that stopped the run.
        EXPECT_EQ(Paths(), std::vector<std::string>(
                               static_cast<std::size_t>(c.stopsAt - 1 + (c.refused ? 1 : 6)), kUpdate));
        const std::vector<std::string> log = LogLines();
        std::vector<std::string> outcomes;
        // The "пачк" prefix picks up both the singular and the plural batch lines, so accepted,
        // failed, refused and unsent batches are all collected in order.
        for (const std::string& line : log)
            if (line.starts_with("пачк")) outcomes.push_back(line);
        EXPECT_EQ(outcomes, c.outcomes);
        // The plan's lines all come before anything is sent, the outcomes after.
        ASSERT_GE(log.size(), 1 + static_cast<std::size_t>(c.cards));
        EXPECT_EQ(
            log[static_cast<std::size_t>(c.cards)],
            "отправляю: Платье | nmID " + std::to_string(100000 + c.cards) + " | GTIN " + Gtin(c.cards));
        // After a failure, the lowercase failure line comes last. After a refusal, the last line
        // is the unsent batches' line, and the refusal status carries no log path.
        EXPECT_EQ(log.back(), c.refused ? c.outcomes.back() : "ошибка добавления: " + cause);
        EXPECT_EQ(StatusText().toStdString(), c.status);
        EXPECT_EQ(StatusColor(), kError);
        ExpectIdle();
    }
}

// The seller's record of what went into the cards could not be written: the report says so, in red,
// whatever became of the cards.
TEST_F(AddCommandTest, ALogThatCannotBeWrittenIsToldInTheReport) {
    struct Case {
        const char* name;
        // Prepares the log's path so that writing it fails, before the run starts.
        void (*block)(const std::filesystem::path& log);
        std::string cause;
        bool updateFails;
    };
    std::vector<Case> cases = {
        {"a folder where the log should be",
         [](const std::filesystem::path& log) { std::filesystem::create_directories(log); },
         "на месте файла — папка", false},
        {"a folder where the log should be, and the update fails",
         [](const std::filesystem::path& log) { std::filesystem::create_directories(log); },
         "на месте файла — папка", true},
    };
    // The system's always-full device stands for a full disk: its writes fail as on one.
    if (std::filesystem::exists("/dev/full"))
        cases.push_back({"a full disk",
                         [](const std::filesystem::path& log) {
                             // The parent directory must exist before the symlink can be made
                             // there; writes through the link then fail as on a full disk.
                             std::filesystem::create_directories(log.parent_path());
                             std::filesystem::create_symlink("/dev/full", log);
                         },
                         "на диске нет места", false});
    const std::string token = "Токен WB неверный или истёк (401).";
    Open({Row(Barcode(1), Gtin(1), "501")}, {{501, "art-501", {{Barcode(1)}}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // The previous case left a directory or symlink at the path; remove_all clears either so
        // the next block starts from nothing.
        std::filesystem::remove_all(HmLog::Path());
        c.block(HmLog::Path());
        if (c.updateFails) {
            // The update alone fails with 401, so the run ends without a presence check and the
            // lost count gains the failure's line.
            standIn.Enqueue("POST", kUpdate, StandInAnswer::Status(401));
        } else {
            standIn.Enqueue("POST", kUpdate, StandInAnswer::Json("{}"));
            standIn.Enqueue("POST", kCards,
                            StandInAnswer::Json(CardsPage({{501, "art-501", {{Barcode(1), Gtin(1)}}}})));
        }

        RunAdd();

        // The banner, the plan's line, the update's size and the batch's outcome, and the failure's line.
        const std::string lost = "Не удалось записать журнал " + LogPath() + ": " + c.cause +
                                 " (строк потеряно: " + (c.updateFails ? "5" : "4") + ").";
        EXPECT_EQ(StatusText().toStdString(), c.updateFails
                                                  ? "Ошибка добавления: " + token + " " + lost
                                                  : "Готово: все GTIN (1) на месте в карточках. " + lost);
        // Red in both cases: a log that could not be written turns even a successful run's status
        // into an error colour.
        EXPECT_EQ(StatusColor(), kError);
        ExpectIdle();
        // Leaves no directory or symlink behind for the next case or the next test.
        std::filesystem::remove_all(HmLog::Path());
    }
}

// A refusal of megabytes: shaping all of it would hold the window for minutes. The status bar shows its
// start and end, a screenful; the operation log keeps it whole.
TEST_F(AddCommandTest, ARefusalOfMegabytesShowsAScreenfulAndTheLogKeepsItWhole) {
    std::string refusal = "Ошибка в карточке:";
    // Grows the refusal past five million bytes, with a distinct end marker, so both the shown
    // start and the shown end can be checked.
    while (refusal.size() < 5'000'000)
        refusal += " неверное значение поля";
    refusal += " — конец ответа";
    Open({Row(Barcode(1), Gtin(1), "100001")}, {{100001, "art-1", {{Barcode(1)}}}});
    standIn.Enqueue("POST", kUpdate,
                    StandInAnswer::Json(R"({"error":true,"errorText":")" + refusal + R"("})"));

    RunAdd();

    const QString shown = StatusText();
    // The shown status is bounded by ui::kShownTextMax plus 3 characters, counted by
    // QString::size, whatever the refusal's length.
    EXPECT_LE(shown.size(), ui::kShownTextMax + 3);
    EXPECT_TRUE(shown.startsWith("WB отклонил отправку: Ошибка в карточке: неверное значение поля"))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("неверное значение поля — конец ответа")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(" … "));
    EXPECT_EQ(StatusColor(), kError);
    // The log's last line holds the refusal unshortened, end marker included.
    EXPECT_EQ(LogLines().back(), "отправка отклонена: " + refusal);
    ExpectIdle();
}

TEST_F(AddCommandTest, WhatDidNotArriveIsReportedWithTheRefusalsOfTheChosenCards) {
    // 503 is in no card: its pair can never arrive. 777 blocks 501's group but has no space to repair.
    const std::vector<CardSpec> cards = {
        {501, "art-501", {{Barcode(1)}}, 7},
        {502, "ART-502", {{Barcode(2)}}, 8},
        {777, "art-777", {{Barcode(7)}}, 7},
    };
    std::vector<CardSpec> after = cards;
    after[0].sizes = {{Barcode(1), Gtin(1)}};
    // The marketplace's group refusal names art-777 as the card with the error; the report then
    // names it as the culprit, with its nmID and group.
    const std::string group = "Исправьте ошибки в данной группе товаров у карточек art-777";
    std::vector<std::string> twelve;
    std::string twelveParts;
    // Twelve items of one refusal each, all for art-502. The report lists all twelve in order,
    // each followed by a space.
    for (int i = 1; i <= 12; ++i) {
        twelve.push_back(Item(R"({"art-502":["Ошибка )" + std::to_string(i) + R"("]})"));
        twelveParts += "art-502: Ошибка " + std::to_string(i) + " ";
    }
    const std::string batch = "   (пакет от 2026-01-01T09:00:00Z)";
    struct Case {
        const char* name;
        std::vector<std::string> items;
        std::string status;
        std::vector<std::string> logTail;
        bool summary;
    };
    const std::vector<Case> cases = {
        {"a group refusal, and one for a vendor code in other letter case",
         {Item(R"({"art-501":[")" + group +
               R"("],"art-502":["Недопустимое значение: Цвет"],"чужой":["x"]})")},
         "Проставлено 1 из 3. WB не принял 2: WB отклоняет ВСЮ группу товаров (imtID), если ошибка есть у "
         "любой её "
         "карточки. Виновник: «art-777» (nmID 777, группа 7). Сначала исправьте ошибку этой карточки в WB, "
         "затем "
         "повторите «Добавить». art-502: Недопустимое значение: Цвет Подробности: " +
             LogPath(),
         {"WB не принял: art-501: " + group + batch,
          "WB не принял: art-502: Недопустимое значение: Цвет" + batch},
         false},
        {"refusals of other cards only",
         {Item(R"({"чужой":["x"]})")},
         "Проставлено 1 из 3 GTIN. Отказов по вашим карточкам не видно — WB ещё не применил остальные: "
         "нажмите "
         "«Найти» и проверьте через пару минут, затем повторите «Добавить». Журнал: " +
             LogPath(),
         {},
         true},
        {"twelve refusals: ten in the log, all in the report", twelve,
         "Проставлено 1 из 3. WB не принял 12: " + twelveParts + "Подробности: " + LogPath(),
         [] {
             // The log keeps only the first ten refusals, numbers 1 to 10, while the status lists
             // all twelve.
             std::vector<std::string> lines;
             for (int i = 1; i <= 10; ++i)
                 lines.push_back("WB не принял: art-502: Ошибка " + std::to_string(i) +
                                 "   (пакет от 2026-01-01T09:00:00Z)");
             return lines;
         }(),
         false},
    };
    // Row 503 has no card, so only two bodies go out, yet the banner counts three rows and the
    // status counts 1 of 3.
    Open({Row(Barcode(1), Gtin(1), "501"), Row(Barcode(2), Gtin(2), "502", "Шарф"),
          Row(Barcode(3), Gtin(3), "503", "Носки")},
         cards);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        standIn.Enqueue("POST", kUpdate, StandInAnswer::Json("{}"));
        standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage(after)));
        standIn.Enqueue("POST", kErrors, StandInAnswer::Json(ErrorPage(c.items)));

        RunAdd();

        EXPECT_EQ(Paths(), (std::vector<std::string>{kUpdate, kCards, kErrors}));
        ASSERT_EQ(Sent(0).size(), 2u);
        // The error list is read after the presence check, the content gate's 0.7 s later.
        EXPECT_EQ(Times(), SecsList({0, 60, 60.7}));
        // The error list is asked for with a page limit of 100 and in descending order.
        EXPECT_EQ(standIn.Requests("POST", kErrors)[0].body,
                  R"({"cursor":{"limit":100},"order":{"ascending":false}})");
        std::vector<std::string> log = {kBanner + "3 ---", "отправляю: Платье | nmID 501 | GTIN " + Gtin(1),
                                        "отправляю: Шарф | nmID 502 | GTIN " + Gtin(2), SizeLine(0),
                                        "пачка 1 из 1 (2 шт., nmID 501 … 502) принята WB"};
        // The refusal lines follow the accepted-batch line directly; nothing else is logged
        // between them.
        log.insert(log.end(), c.logTail.begin(), c.logTail.end());
        EXPECT_EQ(LogLines(), log);
        EXPECT_EQ(StatusText().toStdString(), c.status);
        EXPECT_EQ(StatusColor(), kError);
        const auto summaries = Entries("summary", "result");
        // Only the case without refusals for the chosen cards writes a summary; any listed refusal
        // leaves none.
        if (c.summary) {
            ASSERT_EQ(summaries.size(), 1u);
            EXPECT_EQ(summaries[0].text, "Добавить: проставлено 1 из 3 GTIN, отказов нет");
            EXPECT_EQ(summaries[0].stage, "Добавить");
        } else {
            EXPECT_TRUE(summaries.empty());
        }
        ExpectIdle();
    }
}

// An error list that WB would not give out is no list without refusals: the report says it could not
// read it, and no summary claims that there were none.
TEST_F(AddCommandTest, AnErrorListThatCouldNotBeReadIsNotReportedAsNoRefusals) {
    const std::vector<CardSpec> cards = {{501, "art-501", {{Barcode(1)}}, 7},
                                         {502, "art-502", {{Barcode(2)}}, 8}};
    std::vector<CardSpec> after = cards;
    after[0].sizes = {{Barcode(1), Gtin(1)}};
    Open({Row(Barcode(1), Gtin(1), "501"), Row(Barcode(2), Gtin(2), "502", "Шарф")}, cards);
    standIn.Enqueue("POST", kUpdate, StandInAnswer::Json("{}"));
    standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage(after)));
    // Six 429 answers, each with Retry-After 1. The status then says the request failed on the
    // sixth attempt, after the last of them.
    for (int i = 0; i < 6; ++i)
        standIn.Enqueue("POST", kErrors,
                        StandInAnswer::Status(429, "too many requests").Header("Retry-After", "1"));

    RunAdd();

    EXPECT_EQ(
        StatusText().toStdString(),
        "Проставлено 1 из 2 GTIN. Список отказов WB прочитать не удалось: WB ограничивает частоту запросов "
        "(429): запрос не прошёл и с шестой попытки. Повторите через 1 мин. Почему остальные не встали, не "
        "видно: нажмите «Найти» через пару минут, затем повторите «Добавить». Журнал: " +
            LogPath());
    EXPECT_EQ(StatusColor(), kError);
    // No summary is written, because a list that could not be read must not be counted as no
    // refusals.
    EXPECT_TRUE(Entries("summary", "result").empty());
    ExpectIdle();
}

TEST_F(AddCommandTest, AnEdgeSpaceThatBlocksTheGroupIsRepairedOnceAndEverythingResentTogether) {
    // 501 and 503 share group 7; 503 nobody picked. Both vendor codes end in a blank.
    const std::vector<CardSpec> cards = {
        {501, "art-501 ", {{Barcode(1)}}, 7},
        {502, "art-502", {{Barcode(2)}}, 8},
        {503, "art-503 ", {{Barcode(9)}}, 7},
    };
    // partly: only 502 gained its GTIN, which is the first presence check's answer in every case.
    // whole: 501 and 502 both gained theirs, which is the answer after a successful repair.
    std::vector<CardSpec> partly = cards, whole = cards;
    partly[1].sizes = {{Barcode(2), Gtin(2)}};
    whole[1].sizes = partly[1].sizes;
    whole[0].sizes = {{Barcode(1), Gtin(1)}};
    const std::string group = "Исправьте ошибки в данной группе товаров у карточек art-503";
    const std::string batch = "   (пакет от 2026-01-01T09:00:00Z)";
    const std::string sibling = "«art-503 » (nmID 503)";
    // 501's own trailing blank is trimmed in the first update already, as the plan log shows.
    // 503's is trimmed only by the repair request.
    const std::string trimmed503 = "артикул продавца «art-503 » — пробелы по краям убраны при отправке";
    const std::string trimmed501 = "артикул продавца «art-501 » — пробелы по краям убраны при отправке";
    const std::string refusedRepair = R"({"error":true,"errorText":"Неверный запрос"})";
    struct Case {
        const char* name;
        std::string refusals;  // the first read of the error list
        std::string repairAnswer;
        // An empty afterRepair vector means no presence check follows the repair, because it was
        // refused or failed.
        std::vector<CardSpec> afterRepair;          // empty: the repair is refused
        std::optional<std::string> secondRefusals;  // read when something is still missing
        std::vector<std::int64_t> repairIds;        // the bodies of the repair request
        std::string offenders;
        std::vector<std::string> logTail;  // from the first "WB не принял" on
        std::string status;
        QColor color;
        // The HTTP status of the repair's answer. The last case sets 401 with an empty body to
        // make the repair request fail rather than be refused.
        int repairStatus = 200;  // other than 200: the repair's request fails
    };
    const std::string token = "Токен WB неверный или истёк (401).";
    const std::vector<Case> cases = {
        {"the group refusal names the sibling; all arrive",
         Item(R"({"art-501 ":[")" + group + R"("]})"),
         "{}",
         whole,
         std::nullopt,
         {503, 501, 502},
         sibling,
         {"WB не принял: art-501 : " + group + batch, "авто-исправление артикула продавца: " + sibling,
          trimmed503},
         "Готово: артикул продавца исправлен, все GTIN (2) на месте в карточках.",
         kOk},
        {"a space refusal of a picked card; all arrive",
         Item(R"({"art-501 ":["Удалите пробел в артикуле продавца"]})"),
         "{}",
         whole,
         std::nullopt,
         {501, 502},
         "«art-501 » (nmID 501)",
         {"WB не принял: art-501 : Удалите пробел в артикуле продавца" + batch,
          "авто-исправление артикула продавца: «art-501 » (nmID 501)", trimmed501},
         "Готово: артикул продавца исправлен, все GTIN (2) на месте в карточках.",
         kOk},
        {"still missing, no refusal left",
         Item(R"({"art-501 ":[")" + group + R"("]})"),
         "{}",
         partly,
         ErrorPage({}),
         {503, 501, 502},
         sibling,
         {"WB не принял: art-501 : " + group + batch, "авто-исправление артикула продавца: " + sibling,
          trimmed503},
         "Артикул продавца исправлен. Проставлено 1 из 2 GTIN — остальные WB ещё не применил: нажмите "
         "«Найти» и "
         "проверьте через пару минут. Журнал: " +
             LogPath(),
         kError},
        {"still missing, the repaired card refused: its name counts exactly",
         Item(R"({"art-501 ":[")" + group + R"("]})"),
         "{}",
         partly,
         ErrorPage({Item(R"({"art-503":["Недопустимый символ в наименовании"],"ART-503":["чужая"]})")}),
         {503, 501, 502},
         sibling,
         {"WB не принял: art-501 : " + group + batch, "авто-исправление артикула продавца: " + sibling,
          trimmed503},
         "Проставлено 1 из 2. WB не принял 1: art-503: Недопустимый символ в наименовании Подробности: " +
             LogPath(),
         kError},
        {"the repair refused",
         Item(R"({"art-501 ":[")" + group + R"("]})"),
         refusedRepair,
         {},
         std::nullopt,
         {503, 501, 502},
         sibling,
         {"WB не принял: art-501 : " + group + batch, "авто-исправление артикула продавца: " + sibling,
          trimmed503},
         "WB отклонил исправление артикула продавца: Неверный запрос",
         kError},
        {"the repair fails: the batches went through, the repair is not confirmed",
         Item(R"({"art-501 ":[")" + group + R"("]})"),
         "",
         {},
         std::nullopt,
         {503, 501, 502},
         sibling,
         {"WB не принял: art-501 : " + group + batch, "авто-исправление артикула продавца: " + sibling,
          trimmed503},
         "Ошибка добавления: " + token +
             " До сбоя WB принял все карточки: 2 (пачек: 1), исправление артикула не подтвердил. "
             "Подробности: " +
             LogPath(),
         kError,
         401},
    };
    Open({Row(Barcode(1), Gtin(1), "501"), Row(Barcode(2), Gtin(2), "502", "Шарф")}, cards);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // Both updates are held, so the warning shown before the first one and the repair notice
        // shown before the second can each be read.
        standIn.Enqueue("POST", kUpdate, StandInAnswer::Held(200, "{}"));
        standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage(partly)));
        standIn.Enqueue("POST", kErrors, StandInAnswer::Json(ErrorPage({c.refusals})));
        standIn.Enqueue("POST", kUpdate, StandInAnswer::Held(c.repairStatus, c.repairAnswer));
        if (!c.afterRepair.empty())
            standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage(c.afterRepair)));
        // The second error-list read is enqueued only for cases where a GTIN is still missing
        // after the repair.
        if (c.secondRefusals) standIn.Enqueue("POST", kErrors, StandInAnswer::Json(*c.secondRefusals));

        Start();
        // Before sending, the sibling is named as the likely cause of a group refusal.
        WaitFor(kUpdate, 1);
        // The sibling with an edge blank is named before any request is answered, while the first
        // update is still held.
        EXPECT_EQ(StatusText(),
                  "Рядом с вашими карточками «art-503» (nmID 503) — у них пробел в артикуле продавца, "
                  "а WB такой артикул не принимает и отклоняет ВСЮ группу. Если он отклонит отправку, "
                  "я исправлю артикул сам и повторю.");
        standIn.ReleaseHeld();
        WaitFor(kUpdate, 2);
        EXPECT_EQ(StatusText().toStdString(),
                  "WB не принимает артикул продавца с пробелом по краям — из-за этого он отклоняет всю "
                  "группу товаров. "
                  "Исправляю сам: " +
                      c.offenders + ". Остальное в этих карточках не трогаю.");
        standIn.ReleaseHeld();
        WaitIdle();

        // One repair request, however many bodies: the rebuilt cards first, then every earlier body.
        const std::vector<Json> repair = Sent(1);
        std::vector<std::int64_t> ids;
        for (const Json& body : repair)
            ids.push_back(IdOf(body));
        EXPECT_EQ(ids, c.repairIds);
        const Json& first = repair.at(0);
        // The rebuilt card's vendor code goes out trimmed, whichever card the repair rebuilt
        // first.
        EXPECT_EQ(first.Find("vendorCode")->AsString(), IdOf(first) == 503 ? "art-503" : "art-501");
        // A card nobody picked gets only its vendor code trimmed; a picked one keeps its GTIN.
        EXPECT_EQ(Skus(first, 0), (IdOf(first) == 503 ? std::vector<std::string>{Barcode(9)}
                                                      : std::vector<std::string>{Barcode(1), Gtin(1)}));
        // The earlier bodies are resent unchanged: the repair's last body equals the first
        // request's last body, card 502.
        EXPECT_EQ(repair.back(), Sent(0).back());

        std::vector<std::string> paths = {kUpdate, kCards, kErrors, kUpdate};
        // The repair goes out 0.7 s after the error list (61.4). A presence check after it waits
        // 60 s (121.4), and a second error list follows 0.7 s later (122.1).
        std::vector<double> times = {0, 60, 60.7, 61.4};
        if (!c.afterRepair.empty()) {
            paths.push_back(kCards);
            times.push_back(121.4);
        }
        if (c.secondRefusals) {
            paths.push_back(kErrors);
            times.push_back(122.1);
        }
        EXPECT_EQ(Paths(), paths);
        EXPECT_EQ(Times(), SecsList(times));

        std::vector<std::string> log = {
            kBanner + "2 ---",
            trimmed501,
            "отправляю: Платье | nmID 501 | GTIN " + Gtin(1),
            "отправляю: Шарф | nmID 502 | GTIN " + Gtin(2),
            "группа: рядом с выбранными карточками «art-503» (nmID 503) — пробел по "
            "краям в артикуле продавца; если WB отклонит группу, исправлю артикул сам",
            SizeLine(0),
            "пачка 1 из 1 (2 шт., nmID 501 … 502) принята WB"};
        log.insert(log.end(), c.logTail.begin(), c.logTail.end());
        log.push_back(SizeLine(1));
        // The repair's outcome names its request by its first and last card.
        const std::string repaired = "авто-исправление (" + std::to_string(c.repairIds.size()) +
                                     " шт., nmID " + std::to_string(c.repairIds.front()) + " … " +
                                     std::to_string(c.repairIds.back()) + ")";
        // A failed repair logs a not-confirmed line and a failure line. A refused one logs the
        // error answer, a not-accepted line and the refusal. A taken one logs only that it was
        // accepted.
        if (c.repairStatus != 200) {
            log.push_back(repaired + " — WB не подтвердил приём: " + token);
            log.push_back("ошибка добавления: " + token);
        } else if (c.afterRepair.empty()) {
            log.push_back("cards/update: WB вернул error=true, errorText=Неверный запрос");
            log.push_back(repaired + " не принято WB");
            log.push_back("авто-исправление отклонено: Неверный запрос");
        } else {
            log.push_back(repaired + " принято WB");
        }
        EXPECT_EQ(LogLines(), log);
        EXPECT_EQ(StatusText().toStdString(), c.status);
        EXPECT_EQ(StatusColor(), c.color);
        EXPECT_TRUE(Entries("summary", "result").empty());
        // Only the failing repair writes an exception entry; no case writes a summary.
        EXPECT_EQ(Entries("error", "exception").size(), c.repairStatus != 200 ? 1u : 0u);
        ExpectIdle();
    }
}

TEST_F(AddCommandTest, ASpaceTheProgramMayNotRepairEndsTheRunWithAdvice) {
    // A blank inside a vendor code is part of it; a name in other letter case is not the card's name.
    const std::vector<CardSpec> cards = {
        {501, "art 501", {{Barcode(1)}}, 7},
        {502, "art-502 ", {{Barcode(2)}}, 8},
    };
    struct Case {
        const char* name;
        std::string errors;
        std::string names;
    };
    const Case cases[] = {
        {"a blank inside", R"({"art 501":["В артикуле продавца содержится пробел"]})", "«art 501»"},
        {"other letter case", R"({"ART-502":["Удалите пробел в артикуле"]})", "«ART-502»"},
        {"both, in the order met",
         R"({"art 501":["содержится пробел"],"ART-502":["удалите пробел"],"art 501 ":["содержится пробел"]})",
         "«art 501», «ART-502»"},
    };
    Open({Row(Barcode(1), Gtin(1), "501"), Row(Barcode(2), Gtin(2), "502")}, cards);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        standIn.Enqueue("POST", kUpdate, StandInAnswer::Json("{}"));
        standIn.Enqueue("POST", kCards, StandInAnswer::Json(CardsPage(cards)));
        standIn.Enqueue("POST", kErrors, StandInAnswer::Json(ErrorPage({Item(c.errors)})));

        RunAdd();

        // The run stops after reading the error list: no repair request follows when nothing can
        // be repaired.
        EXPECT_EQ(Paths(), (std::vector<std::string>{kUpdate, kCards, kErrors}));
        const std::vector<std::string> log = LogLines();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(
            log.back(),
            "пробел в артикуле " + c.names +
                " — не удалось исправить автоматически (пробел не по краям либо карточки нет в снимке)");
        EXPECT_EQ(
            StatusText().toStdString(),
            "WB не принимает артикул продавца с пробелом: " + c.names +
                ". Исправить сам не смог: пробел не по краям артикула (внутренние менять нельзя — они часть "
                "артикула) либо карточки нет в считанном списке. Исправьте артикул в карточке WB и повторите "
                "«Добавить». Журнал: " +
                LogPath());
        EXPECT_EQ(StatusColor(), kError);
        ExpectIdle();
    }
}

TEST_F(AddCommandTest, AFailureEndsTheRunWithItsMessageInTheLogTelemetryAndStatus) {
    const std::vector<CardSpec> cards = {{501, "art-501", {{Barcode(1)}}}};
    const std::string token = "Токен WB неверный или истёк (401).";
    struct Case {
        const char* name;
        std::string nmId;
        bool snapshot;  // the cards of an earlier Find are there
        std::vector<std::pair<const char*, StandInAnswer>> answers;
        std::string message;
        std::vector<std::string> paths;
        std::string more = {};  // what the status adds about the sending
    };
    const std::vector<Case> cases = {
        {"an nmID that is no number",
         "50l",
         true,
         {},
         "nmID «50l» у баркода " + Barcode(1) + " — не целое число",
         {}},
        {"the cards list refused", "501", false, {{kCards, StandInAnswer::Status(401)}}, token, {kCards}},
        {"the update refused", "501", true, {{kUpdate, StandInAnswer::Status(401)}}, token, {kUpdate}},
        {"the presence check refused after sending",
         "501",
         true,
         {{kUpdate, StandInAnswer::Json("{}")}, {kCards, StandInAnswer::Status(401)}},
         token,
         {kUpdate, kCards},
         " До сбоя WB принял все карточки: 1 (пачек: 1). Подробности: " + LogPath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        Fresh();
        Open({Row(Barcode(1), Gtin(1), c.nmId)}, c.snapshot ? cards : std::vector<CardSpec>{});
        for (const auto& [path, answer] : c.answers)
            standIn.Enqueue("POST", path, answer);

        RunAdd();

        EXPECT_EQ(Paths(), c.paths);
        const std::vector<std::string> log = LogLines();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log.front(), kBanner + "1 ---");
        EXPECT_EQ(log.back(), "ошибка добавления: " + c.message);
        const auto errors = Entries("error", "exception");
        ASSERT_EQ(errors.size(), 1u);
        // The failure appears with the same text as the log's last line in exactly one exception
        // entry, staged under the command's name.
        EXPECT_EQ(errors[0].text, "ошибка добавления: " + c.message);
        EXPECT_EQ(errors[0].stage, "Добавить");
        EXPECT_TRUE(Entries("summary", "result").empty());
        EXPECT_EQ(StatusText().toStdString(), "Ошибка добавления: " + c.message + c.more);
        EXPECT_EQ(StatusColor(), kError);
        // A snapshot that existed stays in place after a failure; a cards list that failed to read
        // leaves the snapshot empty.
        EXPECT_EQ(Session().CardSnapshot().size(), c.snapshot ? 1u : 0u);
        ExpectIdle();
    }
}

TEST_F(AddCommandTest, NothingToSendSaysSoInRed) {
    RowSpec unticked = Row(Barcode(1), Gtin(1), "501");
    unticked.check = false;
    struct Case {
        const char* name;
        std::vector<RowSpec> rows;
        std::string status;
        // The first two cases stop before writing the banner. The third writes it, then finds no
        // card for nmID 777 among the cards.
        bool banner;  // the run had started
    };
    const std::string nothing = "Нечего добавлять: отметьте галочками строки с найденным GTIN.";
    const std::vector<Case> cases = {
        {"no ticked row", {unticked}, nothing, false},
        {"ticked rows without a card id",
         {Row(Barcode(1), Gtin(1), ""), Row(Barcode(2), Gtin(2), "0")},
         nothing,
         false},
        {"ticked rows whose card is not among the cards",
         {Row(Barcode(1), Gtin(1), "777")},
         "Ни одной карточки к обновлению — не нашёл привязку баркода к nmID.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        Fresh();
        Open(c.rows, {{501, "art-501", {{Barcode(1)}}}});

        RunAdd();

        // None of the three cases sends any request or writes any telemetry.
        EXPECT_EQ(standIn.RequestCount(), 0u);
        EXPECT_EQ(LogLines(),
                  c.banner ? std::vector<std::string>{kBanner + "1 ---"} : std::vector<std::string>{});
        EXPECT_EQ(StatusText().toStdString(), c.status);
        EXPECT_EQ(StatusColor(), kError);
        EXPECT_TRUE(HmTelemetry::Queue().empty());
        ExpectIdle();
    }
}

// Space on the focused button starts the run; the button switches itself off and the focus waits in the
// grid, not on the next command's button, and comes back once the run ends.
TEST_F(AddCommandTest, AnAddStartedByTheKeyboardWaitsInTheGridAndComesBack) {
    Open({Row(Barcode(1), Gtin(1), "501")}, {{501, "art-501", {{Barcode(1)}}}});
    standIn.Enqueue("POST", kUpdate, StandInAnswer::Held(200, "{}"));
    standIn.Enqueue("POST", kCards,
                    StandInAnswer::Json(CardsPage({{501, "art-501", {{Barcode(1), Gtin(1)}}}})));
    // The window must be active for the key press to reach the focused button.
    Activate();
    Button("BtnAdd")->setFocus(Qt::TabFocusReason);
    PressKey(Qt::Key_Space);
    WaitFor(kUpdate, 1);
    EXPECT_TRUE(window->IsBusy());
    // While the run is busy, focus sits in the rows grid rather than on Find, the next button.
    EXPECT_EQ(Focused(), Control<QTableView>("RowsGrid"));
    standIn.ReleaseHeld();
    WaitIdle();
    EXPECT_EQ(StatusText(), "Готово: все GTIN (1) на месте в карточках.");
    // After the run, focus is back on the button that started it.
    EXPECT_EQ(Focused(), Button("BtnAdd"));
}

TEST_F(AddCommandTest, AClickStartsNothingWhileBusyOrWithoutACabinet) {
    Open({Row(Barcode(1), Gtin(1), "501")}, {{501, "art-501", {{Barcode(1)}}}});
    standIn.Enqueue("POST", kUpdate, StandInAnswer::Held(200, "{}"));
    standIn.Enqueue("POST", kCards,
                    StandInAnswer::Json(CardsPage({{501, "art-501", {{Barcode(1), Gtin(1)}}}})));
    Start();
    WaitFor(kUpdate, 1);
    EXPECT_TRUE(window->IsBusy());
    EXPECT_FALSE(Button("BtnAdd")->isEnabled());
    EXPECT_FALSE(Button("BtnFind")->isEnabled());
    EXPECT_EQ(StatusText(), "Готовлю обновление карточек…");
    // Even clicks that reach the handlers start nothing: no second run, no Find.
    Button("BtnAdd")->setEnabled(true);
    Button("BtnFind")->setEnabled(true);
    Click(Button("BtnAdd"));
    Click(Button("BtnFind"));
    Settle();
    // Still only the first update: neither a second Add nor a Find sent anything.
    EXPECT_EQ(standIn.RequestCount(), 1u);
    const std::vector<std::string> log = LogLines();
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with(kBanner); }),
        1);
    EXPECT_EQ(StatusText(), "Готовлю обновление карточек…");
    standIn.ReleaseHeld();
    WaitIdle();
    EXPECT_EQ(StatusText(), "Готово: все GTIN (1) на месте в карточках.");

    // Another command's flag is enough.
    Fresh();
    // A token held from the busy gate marks another command as running; that alone turns the Add
    // button off.
    ui::BusyGate::Token busy = HoldBusy();
    EXPECT_FALSE(Button("BtnAdd")->isEnabled());
    // A click that reaches the handler past the button the gate turned off.
    Button("BtnAdd")->setEnabled(true);
    Click(Button("BtnAdd"));
    Settle();
    // The status still shows the previous run's result, and the log stays empty, so the click
    // started nothing.
    EXPECT_EQ(StatusText(), "Готово: все GTIN (1) на месте в карточках.");
    EXPECT_TRUE(LogLines().empty());
    // Replaces the held token with an empty one before the window is reset.
    busy = {};

    // No cabinet: the button is off, and a click that gets through does nothing either.
    window.reset();
    // No cabinets are stored, so the window opens without one and the Add button comes up
    // disabled.
    StoreCabinets({});
    OpenWindow();
    const QString status = StatusText();
    Button("BtnAdd")->setEnabled(true);
    Click(Button("BtnAdd"));
    Settle();
    EXPECT_EQ(StatusText(), status);
    EXPECT_EQ(standIn.RequestCount(), 0u);
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
}  // namespace hm::test
