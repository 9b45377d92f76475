// "Собрать ленту и архив": the feed and then the archive of complete FBS orders into the cabinet's
// order-mark database, on one background step and one connection.
#include <QPushButton>

#include <utility>

#include "marketplace/HmCollector.h"
#include "storage/HmDb.h"
#include "storage/HmStore.h"
#include "ui/Async.h"
#include "ui/MainWindow.h"

namespace hm {

void MainWindow::BtnCollect_Click() {
    if (!session_->CurrentCabinet() || IsBusy() || RefuseLockedToken()) return;
    // Both open again when the last step below is done with them, whatever it ends by.
    const ui::BusyGate::Token running = collecting_->TryTake();
    const ui::BusyGate::Token busy = gate_->TryTake();
    Status("Собираю ленту и архив из WB. Это несколько минут — окно можно не закрывать.");

    const HmCabinet cabinet = *session_->CurrentCabinet();
    std::filesystem::path path;
    try {
        path = HmStore::DbPathFor(cabinet);
    } catch (...) {
        return CommandFailed(std::current_exception(), "сбора", "Сбор");
    }
    ui::RunThen(
        this,
        [path, token = cabinet.Token, status = StatusFromBackground()] {
            HmCollector collector(token);
            // The connection closes when the step ends, also on a failure.
            const HmDb::Connection db = HmDb::Open(path);
            const int feed = collector.CollectFeedAsync(*db).get();
            const int archive =
                collector
                    .CollectArchiveAsync(*db,
                                         [&status](std::int32_t months, std::int32_t written) {
                                             status("Сбор: архив — месяцев " + std::to_string(months) +
                                                    ", записано " + std::to_string(written) + "…");
                                         })
                    .get();
            return std::pair<int, int>(feed, archive);
        },
        [this, path, cabinet, running, busy](ui::Outcome<std::pair<int, int>> outcome) {
            if (outcome.Failed()) return CommandFailed(outcome.error, "сбора", "Сбор");
            const auto [feed, archive] = *outcome.value;
            const std::int64_t total = HmDb::CountRows(path, "feed") + HmDb::CountRows(path, "archive");
            ShowCabinetFacts(cabinet);  // the database exists now
            Status("Сбор завершён. Лента: +" + std::to_string(feed) + " связок, архив: +" +
                       std::to_string(archive) + ". Всего связок в базе: " + std::to_string(total) +
                       ". Теперь можно нажимать «Найти».",
                   true);
        });
}

}  // namespace hm
