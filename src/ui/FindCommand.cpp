#include "ui/FindCommand.h"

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
#include "ui/Async.h"
#include "ui/CabinetSession.h"
#include "ui/CardsRead.h"
#include "ui/Leftovers.h"
#include "ui/RowsModel.h"

namespace hm::ui {

namespace {

// savedAt: set when the report was fetched and saved, to the cache's time as the header shows it.
std::vector<PairStat> ReadExcise(const HmCabinet& cabinet, std::optional<std::string>& savedAt) {
    ExciseStore::Cached cached = ExciseStore::Load(cabinet);
    if (cached.rows) return GtinFinder::FromExcise(*cached.rows);
    const FindRows::Range range = FindRows::ExciseRange(Clock::LocalDate(Clock::Now()));
    const std::vector<ExciseRow> rows = WbApi::ExciseReport(cabinet.Token, range.from, range.to);
    // A cabinet that another window deleted meanwhile gets no folder back.
    if (HmStore::Holds(cabinet)) {
        ExciseStore::Save(cabinet, range.from, range.to, rows);
        // Read back: a save that failed leaves the file's old time, which is then what the header says.
        savedAt = ExciseStore::SavedAt(cabinet);
    }
    return GtinFinder::FromExcise(rows);
}

// The table's pairs into `pairs`; what kept the table from being read, when something did.
std::optional<std::string> ReadMarks(const std::filesystem::path& db, std::string_view table,
                                     std::vector<PairStat>& pairs) {
    KizDb::TableRead read = KizDb::Read(db, table);
    pairs = std::move(read.pairs);
    return std::move(read.failure);
}

}  // namespace

// The evidence gathered by one run, for the cabinet it started with. The new cards' index serves the
// run's rows alone, and goes once they are built.
struct FindCommand::Run {
    BusyGate::Token busy;
    HmCabinet cabinet;
    std::shared_ptr<CardIndex::Map> index;
    std::vector<PairStat> excise;
    std::optional<std::string> reportSavedAt;  // set when the report was fetched and cached anew
    std::vector<PairStat> feed;
    std::vector<PairStat> archive;
};

namespace {

struct Shown {
    GtinRowList rows;
    FindRows::Counts counts;
    std::shared_ptr<const FindCacheFile> saved;  // the rows' saved form, for the save that follows
};

}  // namespace

FindCommand::FindCommand(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window)
    : Command(session, gate, std::move(status), window, "поиска", "Найти") {}

void FindCommand::BtnFind_Click() {
    if (!session_.CurrentCabinet() || gate_.IsBusy() || RefuseLockedToken()) return;
    auto run = std::make_shared<Run>();
    run->busy = gate_.TryTake(BusyGate::Work::Find);
    session_.ClearRows();
    session_.RestoreWords().Bump();
    Status("Ищу GTIN: читаю карточки и три источника…");

    run->cabinet = *session_.CurrentCabinet();
    RunThen(
        this,
        [token = run->cabinet.Token, status = StatusToAnyThread()] {
            // One text a page: a big cabinet's list takes minutes of the marketplace's paging.
            return ReadAndIndexCards(token, [&status](std::size_t cards) {
                status("Ищу GTIN: читаю карточки — прочитано " + std::to_string(cards) + "…", std::nullopt);
            });
        },
        [this, run](Outcome<std::shared_ptr<CardsRead>> read) {
            if (read.Failed()) return Failed(read.error, *run);
            session_.ReleaseCards();
            session_.SetCardSnapshot(std::move((*read.value)->cards));
            run->index = std::make_shared<CardIndex::Map>(std::move((*read.value)->index));
            ReadSources(run);
        });
}

void FindCommand::ReadSources(const std::shared_ptr<Run>& run) {
    // Each source starts only when the one before it has ended: the two tables are never read together.
    Status("Ищу GTIN: читаю отчёт о маркировке…");
    RunThen(
        this, [run] { run->excise = ReadExcise(run->cabinet, run->reportSavedAt); },
        [this, run](Outcome<std::monostate> excise) {
            if (run->reportSavedAt) emit ReportSaved(QString::fromStdString(*run->reportSavedAt));
            if (excise.Failed()) return Failed(excise.error, *run);
            std::filesystem::path db;
            try {
                db = HmStore::DbPathFor(run->cabinet);
            } catch (...) {
                return Failed(std::current_exception(), *run);
            }
            Status("Ищу GTIN: читаю ленту из базы…");
            RunThen(
                this, [run, db] { return ReadMarks(db, "feed", run->feed); },
                [this, run, db](Outcome<std::optional<std::string>> feed) {
                    if (feed.Failed()) return Failed(feed.error, *run);
                    if (*feed.value) return TableFailed(KizDb::UnreadText("feed", **feed.value), run);
                    Status("Ищу GTIN: читаю архив из базы…");
                    RunThen(
                        this, [run, db] { return ReadMarks(db, "archive", run->archive); },
                        [this, run](Outcome<std::optional<std::string>> archive) {
                            if (archive.Failed()) return Failed(archive.error, *run);
                            if (*archive.value)
                                return TableFailed(KizDb::UnreadText("archive", **archive.value), run);
                            Show(run);
                        });
                });
        });
}

void FindCommand::Show(const std::shared_ptr<Run>& run) {
    // The rows are built and marked before any listener sees them, off the UI thread; the grid then takes
    // them already marked, and the one save and the counter follow as they would have after the marking.
    RunThen(
        this,
        [run] {
            auto shown = std::make_shared<Shown>();
            {
                const std::vector<FoundRow> found = GtinFinder::Merge(run->excise, run->feed, run->archive);
                shown->rows = FindRows::Build(*run->index, found);
            }
            run->index.reset();
            const int shared = Codeweave::MarkShared(shown->rows);
            shown->counts = FindRows::Count(shown->rows, shared);
            // Merged: the sources' pairs are freed here, not with the run on the UI thread, and before the
            // saved form is made beside the rows.
            run->excise = {};
            run->feed = {};
            run->archive = {};
            shown->saved = HmFindCache::SnapshotForSave(shown->rows);
            return shown;
        },
        [this, run](Outcome<std::shared_ptr<Shown>> shown) {
            if (shown.Failed()) return Failed(shown.error, *run);
            session_.ShowRows(std::move((*shown.value)->rows), std::move((*shown.value)->saved));
            const FindRows::Counts& counts = (*shown.value)->counts;
            HmTelemetry::Summary(FindRows::SummaryText(counts), "find", "Найти");
            Status(FindRows::StatusText(counts), true);
        });
}

void FindCommand::TableFailed(std::string text, const std::shared_ptr<Run>& run) {
    // The pairs read so far are not shown: the other sources alone would pass for the whole evidence.
    run->excise = {};
    run->feed = {};
    run->archive = {};
    // Read back on the save thread, after the save that clearing the grid wrote; rows cleared meanwhile
    // leave it unshown.
    const std::uint64_t cleared = session_.RowsCleared();
    RunThen(
        SavePool(), this,
        [cabinet = run->cabinet] {
            auto got = std::make_shared<HmFindCache::Loaded>(HmFindCache::Load(cabinet));
            Codeweave::MarkShared(got->Rows);
            return got;
        },
        [this, run, cleared,
         text = std::move(text)](Outcome<std::shared_ptr<HmFindCache::Loaded>> got) mutable {
            if (got.value && cleared == session_.RowsCleared() && session_.GridRows()->empty() &&
                !(*got.value)->Rows.empty()) {
                session_.ShowSavedRows(std::move((*got.value)->Rows));
                text += " Показан сохранённый результат от " + (*got.value)->SavedAt + ".";
            }
            Failed(std::make_exception_ptr(DbError::Failure(text)), *run);
        });
}

void FindCommand::Failed(const std::exception_ptr& error, Run& run) {
    // The cards read so far stay with the session; their index is freed off the UI thread.
    Leftovers::FreeInBackground(run.index);
    CommandFailed(error);
}

}  // namespace hm::ui
