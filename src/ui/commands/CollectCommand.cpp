#include "ui/commands/CollectCommand.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "marketplace/HmCollector.h"
#include "storage/DbError.h"
#include "storage/HmDb.h"
#include "storage/HmStore.h"
#include "ui/commands/Async.h"
#include "ui/commands/CabinetSession.h"

namespace hm::ui {

namespace {

// What a collection wrote, and the rows of the database afterwards.
struct Written {
    int feed = 0;
    int archive = 0;
    std::int64_t total = 0;
};

std::string FeedText(const HmCollector::FeedStep& step) {
    using Stage = HmCollector::FeedStep::Stage;
    const auto of = [&] { return std::to_string(step.done) + " из " + std::to_string(step.of); };
    switch (step.stage) {
        case Stage::Windows:
            return "Сбор: лента — окон " + std::to_string(step.windows) + " из " +
                   std::to_string(HmCollector::kFeedWindows) + ", заказов " + std::to_string(step.orders) +
                   "…";
        case Stage::Statuses:
            return "Сбор: лента — статусы заказов: " + of() + "…";
        case Stage::Stickers:
            return "Сбор: лента — стикеры: " + of() + "…";
        case Stage::Codes:
            return "Сбор: лента — коды маркировки: " + of() + "…";
        case Stage::Writing:
            break;
    }
    return "Сбор: лента — заказов " + of() + ", записано " + std::to_string(step.written) + "…";
}

}  // namespace

// One collection, into the database of the cabinet it started with.
struct CollectCommand::Run {
    BusyGate::Token busy;
    HmCabinet cabinet;
    std::filesystem::path db;
    Written written;
};

CollectCommand::CollectCommand(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window)
    : Command(session, gate, std::move(status), window, "сбора", "Сбор") {}

void CollectCommand::BtnCollect_Click() {
    if (!session_.CurrentCabinet() || gate_.IsBusy() || RefuseLockedToken()) return;
    auto run = std::make_shared<Run>();
    run->busy = gate_.TryTake(BusyGate::Work::Collect);
    run->cabinet = *session_.CurrentCabinet();
    Status("Собираю ленту и архив из WB. Это несколько минут — окно можно не закрывать.");

    StepsOf(run, [this](Run& r, const std::exception_ptr& error) { Failed(r, error); })
        .Then([](Run& r) { r.db = HmStore::DbPathFor(r.cabinet); })
        // The feed, then the archive, on one connection and one thread.
        .Background([status = StatusToAnyThread()](Run& r) {
            HmCollector collector(r.cabinet.Token);
            {
                // The connection closes when the collection ends, also on a failure.
                const HmDb::Connection db = HmDb::Open(r.db);
                r.written.feed = collector.CollectFeed(*db, [&status](const HmCollector::FeedStep& step) {
                    status(FeedText(step), std::nullopt);
                });
                r.written.archive =
                    collector.CollectArchive(*db, [&status](std::int32_t months, std::int32_t rows) {
                        status("Сбор: архив — месяцев " + std::to_string(months) + ", записано " +
                                   std::to_string(rows) + "…",
                               std::nullopt);
                    });
            }
            // What was written stays; but a clock ahead of WB's asked for days that WB has not reached.
            collector.CheckClock();
            // Counting a big database's rows takes a while, so it is done here rather than on the UI thread.
            // Inserts can succeed beside a damaged page of a table; the count reads every page, and a
            // table it cannot count is a failed collection, not an empty table.
            r.written.total = HmDb::CountRowsOrThrow(r.db, "feed") + HmDb::CountRowsOrThrow(r.db, "archive");
        })
        .Then([this](Run& r) {
            emit Collected(r.cabinet);
            Status("Сбор завершён. Лента: +" + std::to_string(r.written.feed) + " связок, архив: +" +
                       std::to_string(r.written.archive) + ". Всего связок в базе: " +
                       std::to_string(r.written.total) + ". Теперь можно нажимать «Найти».",
                   true);
        })
        .Start();
}

void CollectCommand::Failed(Run& run, const std::exception_ptr& error) {
    // A database's failure in the seller's words, naming the file; before the file is known, as it was.
    CommandFailed(run.db.empty() ? error : DbError::InSellerWords(error, run.db));
}

}  // namespace hm::ui
