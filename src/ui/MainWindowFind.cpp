// "Найти": the cards, the excise report (cached or fresh) and the two mark tables, read one after
// another off the UI thread, merged into one result row per barcode on it.
#include <QPushButton>

#include <memory>
#include <utility>

#include "common/Clock.h"
#include "marketplace/WbApi.h"
#include "matching/Codeweave.h"
#include "reporting/HmTelemetry.h"
#include "storage/ExciseStore.h"
#include "storage/HmStore.h"
#include "storage/KizDb.h"
#include "ui/Async.h"
#include "ui/FindRows.h"
#include "ui/MainWindow.h"
#include "ui/RowsModel.h"

namespace hm {

namespace {

std::vector<PairStat> ReadExcise(const HmCabinet& cabinet) {
    ExciseStore::Cached cached = ExciseStore::Load(cabinet);
    if (cached.rows) return GtinFinder::FromExcise(*cached.rows);
    const FindRows::Range range = FindRows::ExciseRange(Clock::LocalDate(Clock::Now()));
    const std::vector<ExciseRow> rows = WbApi::ExciseReportAsync(cabinet.Token, range.from, range.to).get();
    ExciseStore::Save(cabinet, range.from, range.to, rows);
    return GtinFinder::FromExcise(rows);
}

}  // namespace

// The evidence gathered by one run, for the cabinet it started with.
struct MainWindow::FindRun {
    HmCabinet cabinet;
    std::vector<PairStat> excise;
    std::vector<PairStat> feed;
    std::vector<PairStat> archive;
};

void MainWindow::BtnFind_Click() {
    if (!CurrentCabinet || Busy) return;
    Busy = true;
    BtnAdd->setEnabled(false);
    BtnFind->setEnabled(false);
    ClearRows();
    Status("Ищу GTIN: читаю карточки и три источника…");

    auto run = std::make_shared<FindRun>();
    run->cabinet = *CurrentCabinet;
    ui::RunThen(
        this, [token = run->cabinet.Token] { return WbApi::CardsAsync(token).get(); },
        [this, run](ui::Outcome<std::vector<Json>> cards) {
            if (cards.Failed()) return FindFailed(cards.error);
            try {
                // Index first: cards that cannot be indexed replace neither the snapshot nor its index, so
                // the two never disagree.
                CardIndex::Map index = CardIndex::Build(*cards.value);
                CardSnapshot = std::move(*cards.value);
                CardsByBarcode = std::move(index);
            } catch (...) {
                return FindFailed(std::current_exception());
            }
            FindReadSources(run);
        });
}

void MainWindow::FindReadSources(const std::shared_ptr<FindRun>& run) {
    // Each source starts only when the one before it has ended: the two tables are never read together.
    ui::RunThen(
        this, [run] { run->excise = ReadExcise(run->cabinet); },
        [this, run](ui::Outcome<std::monostate> excise) {
            if (excise.Failed()) return FindFailed(excise.error);
            std::string db;
            try {
                db = HmStore::DbPathFor(run->cabinet).string();
            } catch (...) {
                return FindFailed(std::current_exception());
            }
            ui::RunThen(
                this, [run, db] { run->feed = KizDb::ReadTable(db, "feed"); },
                [this, run, db](ui::Outcome<std::monostate> feed) {
                    if (feed.Failed()) return FindFailed(feed.error);
                    ui::RunThen(
                        this, [run, db] { run->archive = KizDb::ReadTable(db, "archive"); },
                        [this, run](ui::Outcome<std::monostate> archive) {
                            if (archive.Failed()) return FindFailed(archive.error);
                            FindShow(run);
                        });
                });
        });
}

void MainWindow::FindShow(const std::shared_ptr<FindRun>& run) {
    try {
        const std::vector<FoundRow> found = GtinFinder::Merge(run->excise, run->feed, run->archive);
        GridRows->Append(FindRows::Build(CardsByBarcode, found));
        const int shared = Codeweave::MarkShared(GridRows->Rows());
        const FindRows::Counts counts = FindRows::Count(GridRows->Rows(), shared);
        UpdateSel();
        HmTelemetry::Summary(FindRows::SummaryText(counts), "find", "Найти");
        Status(FindRows::StatusText(counts), true);
    } catch (...) {
        return FindFailed(std::current_exception());
    }
    FindDone();
}

void MainWindow::FindFailed(const std::exception_ptr& error) {
    const std::string message = ui::MessageOf(error);
    HmTelemetry::Error("ошибка поиска: " + message, "exception", "Найти");
    Status("Ошибка поиска: " + message, false);
    FindDone();
}

void MainWindow::FindDone() {
    Busy = false;
    BtnAdd->setEnabled(true);
    BtnFind->setEnabled(true);
}

}  // namespace hm
