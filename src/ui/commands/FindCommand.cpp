#include "ui/commands/FindCommand.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/Clock.h"
#include "marketplace/WbApi.h"
#include "matching/Codeweave.h"
#include "matching/FindRows.h"
#include "matching/HmFindCache.h"
#include "reporting/HmTelemetry.h"
#include "storage/DbError.h"
#include "storage/ExciseStore.h"
#include "storage/HmStore.h"
#include "storage/KizDb.h"
#include "ui/commands/Async.h"
#include "ui/commands/CabinetSession.h"
#include "ui/commands/CardsRead.h"
#include "ui/commands/Leftovers.h"
#include "ui/grid/RowsModel.h"

namespace hm::ui {

namespace {

// savedAt: set when the report was fetched and saved, to the cache's time as the header shows it; a
// report that fails to turn into pairs is not saved.
std::vector<PairStat> ReadExcise(const HmCabinet& cabinet, std::optional<std::string>& savedAt) {
    ExciseStore::Cached cached = ExciseStore::Load(cabinet);
    if (cached.rows) return GtinFinder::FromExcise(*cached.rows);
    const FindRows::Range range = FindRows::ExciseRange(Clock::LocalDate(Clock::Now()));
    const std::vector<ExciseRow> rows = WbApi::ExciseReport(cabinet.Token, range.from, range.to);
    std::vector<PairStat> pairs = GtinFinder::FromExcise(rows);
    // A cabinet that another window deleted meanwhile gets no folder back.
    if (HmStore::Holds(cabinet)) {
        ExciseStore::Save(cabinet, range.from, range.to, rows);
        // Read back: a save that failed leaves the file's old time, which is then what the header says.
        savedAt = ExciseStore::SavedAt(cabinet);
    }
    return pairs;
}

}  // namespace

// The evidence gathered by one run, for the cabinet it started with, and the rows made of it. The new
// cards' index serves the run's rows alone, and goes once they are built.
struct FindCommand::Run {
    BusyGate::Token busy;
    HmCabinet cabinet;
    CardsRead read;
    std::vector<PairStat> excise;
    std::optional<std::string> reportSavedAt;  // set when the report was fetched and cached anew
    std::filesystem::path db;
    std::vector<PairStat> feed;
    std::vector<PairStat> archive;
    bool tableUnread = false;  // a mark table could not be read: the run failed for that
    GtinRowList rows;
    FindRows::Counts counts;
    std::shared_ptr<const FindCacheFile> saved;  // the rows' saved form, for the save that follows

    // The table's pairs; a table that cannot be read fails the run with what kept it from being read.
    void ReadMarks(std::string_view table, std::vector<PairStat>& pairs) {
        KizDb::TableRead got = KizDb::Read(db, table);
        if (got.failure) {
            tableUnread = true;
            throw DbError::Failure(KizDb::UnreadText(table, *got.failure));
        }
        pairs = std::move(got.pairs);
    }
};

FindCommand::FindCommand(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window)
    : Command(session, gate, std::move(status), window, "поиска", "Найти") {}

void FindCommand::BtnFind_Click() {
    if (!session_.CurrentCabinet() || gate_.IsBusy() || RefuseLockedToken()) return;
    auto run = std::make_shared<Run>();
    run->busy = gate_.TryTake(BusyGate::Work::Find);
    run->cabinet = *session_.CurrentCabinet();
    session_.ClearRows();
    session_.RestoreWords().Bump();
    Status("Ищу GTIN: читаю карточки и три источника…");

    // Each source starts only when the one before it has ended: the two tables are never read together.
    StepsOf(run, [this](Run& r, const std::exception_ptr& error) { Failed(r, error); })
        .Background(
            [status = StatusToAnyThread()](Run& r) {
                // One text a page: a big cabinet's list takes minutes of the marketplace's paging.
                r.read = ReadAndIndexCards(r.cabinet.Token, [&status](std::size_t cards) {
                    status("Ищу GTIN: читаю карточки — прочитано " + std::to_string(cards) + "…",
                           std::nullopt);
                });
            },
            [this](Run& r) {
                session_.ReleaseCards();
                session_.SetCardSnapshot(std::move(r.read.cards));
                Status("Ищу GTIN: читаю отчёт о маркировке…");
            })
        .Background([](Run& r) { r.excise = ReadExcise(r.cabinet, r.reportSavedAt); },
                    [this](Run& r) {
                        if (r.reportSavedAt) emit ReportSaved(QString::fromStdString(*r.reportSavedAt));
                        r.db = HmStore::DbPathFor(r.cabinet);
                        Status("Ищу GTIN: читаю ленту из базы…");
                    })
        .Background([](Run& r) { r.ReadMarks("feed", r.feed); },
                    [this](Run&) { Status("Ищу GTIN: читаю архив из базы…"); })
        .Background([](Run& r) { r.ReadMarks("archive", r.archive); })
        // The rows are built and marked before any listener sees them, off the UI thread; the grid then
        // takes them already marked, and the one save and the counter follow as they would have after
        // the marking.
        .Background(
            [](Run& r) {
                {
                    const std::vector<FoundRow> found = GtinFinder::Merge(r.excise, r.feed, r.archive);
                    r.rows = FindRows::Build(r.read.index, found);
                }
                r.read.index = {};
                const int shared = Codeweave::MarkShared(r.rows);
                r.counts = FindRows::Count(r.rows, shared);
                // Merged: the sources' pairs are freed here, not with the run on the UI thread, and before
                // the saved form is made beside the rows.
                r.excise = {};
                r.feed = {};
                r.archive = {};
                r.saved = HmFindCache::SnapshotForSave(r.rows);
            },
            [this](Run& r) {
                session_.ShowRows(std::move(r.rows), std::move(r.saved));
                HmTelemetry::Summary(FindRows::SummaryText(r.counts), "find", "Найти");
                Status(FindRows::StatusText(r.counts), true);
            })
        .Start();
}

void FindCommand::Failed(Run& run, const std::exception_ptr& error) {
    // The cards read so far stay with the session; their index, the pairs read so far and any rows made
    // of them are freed off the UI thread. The pairs are not shown: the other sources alone would pass
    // for the whole evidence.
    Leftovers::FreeInBackground(run.read.index, run.excise, run.feed, run.archive, run.rows, run.saved);
    if (!run.tableUnread) return CommandFailed(error);
    // Read back on the save thread, after the save that clearing the grid wrote; rows cleared meanwhile
    // leave it unshown. The run holds the gate until it is told.
    const std::uint64_t cleared = session_.RowsCleared();
    RunThen(
        SavePool(), this,
        [cabinet = run.cabinet] {
            auto got = std::make_shared<HmFindCache::Loaded>(HmFindCache::Load(cabinet));
            Codeweave::MarkShared(got->Rows);
            return got;
        },
        [this, busy = std::move(run.busy), cleared,
         text = MessageOf(error)](Outcome<std::shared_ptr<HmFindCache::Loaded>> got) mutable {
            if (got.value && cleared == session_.RowsCleared() && session_.GridRows()->empty() &&
                !(*got.value)->Rows.empty()) {
                session_.ShowSavedRows(std::move((*got.value)->Rows));
                text += " Показан сохранённый результат от " + (*got.value)->SavedAt + ".";
            }
            CommandFailed(std::make_exception_ptr(DbError::Failure(text)));
        });
}

}  // namespace hm::ui
