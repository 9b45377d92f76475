#include "ui/AddCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "common/Clock.h"
#include "common/FileIo.h"
#include "common/Text.h"
#include "common/Version.h"
#include "marketplace/WbApi.h"
#include "matching/AddPlan.h"
#include "matching/CardIndex.h"
#include "matching/GroupGuard.h"
#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "ui/Async.h"
#include "ui/CabinetSession.h"
#include "ui/CardsRead.h"
#include "ui/Leftovers.h"
#include "ui/RowsModel.h"

namespace hm::ui {

namespace {

// The marketplace takes at most this many cards in one update of the sending phase.
constexpr std::size_t kBatch = 50;
// The bodies made in one turn of the event loop: a big cabinet's thousands would hold the window up.
constexpr std::size_t kBodiesPerTurn = 500;
constexpr int kRefusalPages = 3;
constexpr auto kApplyWait = std::chrono::seconds(60);
// More lines would bury the rest of the log; the report still counts every refusal.
constexpr std::size_t kLoggedRefusals = 10;

constexpr const char* kStage = "Добавить";

std::string LogPath() {
    return FileIo::PathText(HmLog::Path());
}

std::string Quoted(const std::vector<std::string>& names) {
    std::vector<std::string> parts;
    for (const std::string& name : names)
        parts.push_back("«" + name + "»");
    return Join(parts, ", ");
}

}  // namespace

// One run, for the cabinet and the rows it started with.
struct AddCommand::Run {
    // The run goes on the UI thread with its last step: what a big cabinet's plan leaves, the many small
    // pieces the UI thread made, goes in slices.
    ~Run() {
        if (picked.empty()) return;
        Leftovers::FreeBySlices(std::move(picked), std::move(plan.bodies), std::move(plan.lines),
                                std::move(plan.expected), std::move(plan.groups), std::move(plan.maps),
                                std::move(plan.vendorCodes), std::move(plan.cardIds));
    }

    BusyGate::Token busy;
    HmCabinet cabinet;
    std::vector<AddPlan::Picked> picked;
    AddPlan::Plan plan;
    // While the bodies are made: the session's cards by id, the first of them (another snapshot in
    // the session would be other cards), and the groups done.
    std::optional<AddPlan::CardFinder> cards;
    const Json* cardsAt = nullptr;
    std::size_t built = 0;
    std::optional<AddPlan::Chunks<Json>> batches;  // over plan.bodies
    AddPlan::Chunks<Json>::iterator next;
    std::size_t batch = 0;  // the batch being sent, counted from 1
    int sent = 0;
    std::size_t acceptedBatches = 0;
    bool inFlight = false;               // a request of the run has gone out and WB has not answered it yet
    std::optional<bool> repairAccepted;  // none until the repair's request goes out
    std::string repairName;  // "авто-исправление (<its cards>)", for the log's line on its outcome
    std::uint64_t lostBefore = 0;  // the log's lost lines when the run began
    int applied = 0;
    std::vector<WbApi::CardRefusal> refusals;    // the last read of the error list
    std::optional<std::string> refusalsFailure;  // why that read stopped before the list's end
    std::vector<WbApi::CardRefusal> kept;        // those about this run's cards
    AddPlan::RepairNames names;
    std::vector<Json> offenders;
};

AddCommand::AddCommand(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window)
    : Command(session, gate, std::move(status), window, "добавления", kStage) {}

void AddCommand::BtnAdd_Click() {
    if (!session_.CurrentCabinet() || gate_.IsBusy() || RefuseLockedToken()) return;
    auto run = std::make_shared<Run>();
    run->picked = AddPlan::Pick(session_.GridRows()->Rows());
    if (run->picked.empty()) {
        Status("Нечего добавлять: отметьте галочками строки с найденным GTIN.", false);
        return;
    }
    run->cabinet = *session_.CurrentCabinet();
    run->busy = gate_.TryTake(BusyGate::Work::Add);
    run->lostBefore = HmLog::Lost().lines;
    Status("Готовлю обновление карточек…");
    HmLog::Write("--- Hollowmere " + std::string(kProgramVersion) + ": добавляю GTIN, отмечено строк " +
                 std::to_string(run->picked.size()) + " ---");

    if (!session_.CardSnapshot().empty()) return Later(run, &AddCommand::Prepare);
    RunThen(
        this,
        [token = run->cabinet.Token] {
            // Only cards that could be indexed are kept, as Find keeps them; the index itself goes here.
            return std::move(ReadAndIndexCards(token)->cards);
        },
        [this, run](Outcome<std::vector<Json>> cards) {
            if (cards.Failed()) return Failed(run, cards.error);
            session_.SetCardSnapshot(std::move(*cards.value));
            Prepare(run);
        });
}

void AddCommand::Prepare(const std::shared_ptr<Run>& run) {
    try {
        run->plan = AddPlan::Start(run->picked);
        run->cards.emplace(session_.CardSnapshot());
    } catch (...) {
        return Failed(run, std::current_exception());
    }
    run->cardsAt = session_.CardSnapshot().data();
    Later(run, &AddCommand::BuildBodies);
}

void AddCommand::BuildBodies(const std::shared_ptr<Run>& run) {
    // Cards let go meanwhile (the cabinet removed) end the run; its rows are gone as well.
    if (session_.CardSnapshot().data() != run->cardsAt) return;
    const std::size_t end = std::min(run->built + kBodiesPerTurn, run->plan.groups.size());
    try {
        AddPlan::AddBodies(run->plan, run->picked, *run->cards, run->built, end);
    } catch (...) {
        return Failed(run, std::current_exception());
    }
    run->built = end;
    if (end < run->plan.groups.size()) return Later(run, &AddCommand::BuildBodies);
    run->cards.reset();
    LogPlan(run);
}

void AddCommand::LogPlan(const std::shared_ptr<Run>& run) {
    if (run->plan.bodies.empty()) {
        End(run, "Ни одной карточки к обновлению — не нашёл привязку баркода к nmID.", false);
        return;
    }
    // A line per card: for a big cabinet that is too many writes for the UI thread.
    RunThen(
        this,
        [lines = std::move(run->plan.lines)] {
            for (const std::string& line : lines)
                HmLog::Write("отправляю: " + line);
        },
        [this, run](Outcome<std::monostate> logged) {
            if (logged.Failed()) return Failed(run, logged.error);
            StartSending(run);
        });
}

void AddCommand::StartSending(const std::shared_ptr<Run>& run) {
    try {
        const std::unordered_set<std::int64_t> ids(run->plan.cardIds.begin(), run->plan.cardIds.end());
        const std::vector<Json> siblings = GroupGuard::FixableSiblings(session_.CardSnapshot(), ids);
        if (!siblings.empty()) {
            // Only a warning: the marketplace may well take the group, and the repair waits for its word.
            const std::string list = AddPlan::CardList(siblings, true);
            HmLog::Write(
                "группа: рядом с выбранными карточками " + list +
                " — пробел по краям в артикуле продавца; если WB отклонит группу, исправлю артикул сам");
            Status("Рядом с вашими карточками " + list +
                   " — у них пробел в артикуле продавца, а WB такой артикул не принимает и отклоняет "
                   "ВСЮ группу. Если он отклонит отправку, я исправлю артикул сам и повторю.");
        }
        run->batches.emplace(AddPlan::Chunk(run->plan.bodies, kBatch));
        run->next = run->batches->begin();
    } catch (...) {
        // The plan's lines are in the log already; they must not read as sent.
        LogUnsent(run);
        return Failed(run, std::current_exception());
    }
    SendBatch(run);
}

void AddCommand::Later(const std::shared_ptr<Run>& run, AddStep step) {
    QMetaObject::invokeMethod(
        this,
        [this, run, step] {
            try {
                (this->*step)(run);
            } catch (...) {
                ReportEscaped(this, std::current_exception());
            }
        },
        Qt::QueuedConnection);
}

void AddCommand::SendBatch(const std::shared_ptr<Run>& run) {
    if (run->next == run->batches->end()) {
        Status("Отправлено карточек: " + std::to_string(run->sent) +
               ". Жду применения (до 60 с) и перечитываю…");
        return Recount(run, &AddCommand::Checked);
    }
    std::vector<Json> batch = *run->next;
    ++run->next;
    ++run->batch;
    const int size = static_cast<int>(batch.size());
    if (run->batches->size() > 1)
        // The command itself never waits between batches: the card update keeps its own spacing.
        Status("Отправляю в WB: пачка " + std::to_string(run->batch) + " из " +
               std::to_string(run->batches->size()) + " (" + std::to_string(size) +
               " шт.). У WB лимит 10 запросов в минуту — это занимает время, окно не закрывайте.");
    run->inFlight = true;
    RunThen(
        this,
        [token = run->cabinet.Token, batch = std::move(batch)] { return WbApi::CardsUpdate(token, batch); },
        [this, run, size](Outcome<WbApi::UpdateResult> result) {
            if (result.Failed()) {
                // Whether the marketplace took it is not known: it never said.
                LogBatch(run, " — WB не подтвердил приём: " + MessageOf(result.error));
                LogUnsent(run);
                return Failed(run, result.error);
            }
            run->inFlight = false;
            if (!result.value->Ok) {
                // Batches sent before stay sent: the marketplace has them already. Its reason, which
                // can run to megabytes, goes to the log once.
                LogBatch(run, " не принята WB");
                HmLog::Write("отправка отклонена: " + result.value->Message);
                LogUnsent(run);
                End(run, "WB отклонил отправку: " + result.value->Message, false);
                return;
            }
            LogBatch(run, " принята WB");
            run->sent += size;
            ++run->acceptedBatches;
            SendBatch(run);
        });
}

void AddCommand::Recount(const std::shared_ptr<Run>& run, AddStep next) {
    RunThen(
        this,
        [token = run->cabinet.Token, ids = run->plan.cardIds] {
            // The marketplace applies updates some time after it accepted them.
            Clock::SleepFor(kApplyWait);
            return WbApi::PresentGtins(token, ids);
        },
        [this, run, next](Outcome<std::set<std::string>> present) {
            if (present.Failed()) return Failed(run, present.error);
            run->applied = AddPlan::CountApplied(run->plan, *present.value);
            (this->*next)(run);
        });
}

void AddCommand::ReadRefusals(const std::shared_ptr<Run>& run, AddStep next) {
    RunThen(
        this, [token = run->cabinet.Token] { return WbApi::ReadCardRefusals(token, kRefusalPages); },
        [this, run, next](Outcome<WbApi::RefusalsRead> refusals) {
            if (refusals.Failed()) return Failed(run, refusals.error);
            run->refusals = std::move(refusals.value->refusals);
            run->refusalsFailure = std::move(refusals.value->failure);
            (this->*next)(run);
        });
}

void AddCommand::Checked(const std::shared_ptr<Run>& run) {
    const std::string applied = std::to_string(run->applied);
    if (run->applied >= static_cast<int>(run->plan.expected.size())) {
        HmTelemetry::Summary("Добавить: отправлено " + std::to_string(run->sent) + " карточек, все GTIN (" +
                                 applied + ") применились",
                             "result", kStage);
        End(run, "Готово: все GTIN (" + applied + ") на месте в карточках.", true);
        return;
    }
    ReadRefusals(run, &AddCommand::Examine);
}

void AddCommand::Examine(const std::shared_ptr<Run>& run) {
    try {
        run->kept = AddPlan::Concerning(run->refusals, run->plan);
        for (std::size_t i = 0; i < run->kept.size() && i < kLoggedRefusals; ++i) {
            const WbApi::CardRefusal& r = run->kept[i];
            HmLog::Write("WB не принял: " + r.VendorCode + ": " + r.Text() + "   (пакет от " + r.UpdatedAt +
                         ")");
        }
        run->names = AddPlan::NamesToRepair(run->kept);
        run->offenders = GroupGuard::OffenderCards(session_.CardSnapshot(), run->names.repair);
    } catch (...) {
        return Failed(run, std::current_exception());
    }

    if (!run->names.space.empty() && run->offenders.empty()) {
        const std::string list = Quoted(run->names.space);
        HmLog::Write("пробел в артикуле " + list +
                     " — не удалось исправить автоматически (пробел не по краям либо карточки нет в снимке)");
        End(run,
            "WB не принимает артикул продавца с пробелом: " + list +
                ". Исправить сам не смог: пробел не по краям артикула (внутренние менять нельзя — они часть "
                "артикула) либо карточки нет в считанном списке. Исправьте артикул в карточке WB и повторите "
                "«Добавить». Журнал: " +
                LogPath(),
            false);
        return;
    }
    if (!run->offenders.empty()) return Repair(run);
    Report(run);
}

void AddCommand::Repair(const std::shared_ptr<Run>& run) {
    std::vector<Json> bodies;
    try {
        const std::string list = AddPlan::CardList(run->offenders, false);
        HmLog::Write("авто-исправление артикула продавца: " + list);
        Status(
            "WB не принимает артикул продавца с пробелом по краям — из-за этого он отклоняет всю "
            "группу товаров. Исправляю сам: " +
            list + ". Остальное в этих карточках не трогаю.");
        bodies = AddPlan::RepairBodies(run->offenders, run->plan);
        run->repairName = "авто-исправление (" + AddPlan::BodiesText(bodies, 0, bodies.size()) + ")";
    } catch (...) {
        return Failed(run, std::current_exception());
    }
    run->repairAccepted = false;
    run->inFlight = true;
    RunThen(
        this,
        [token = run->cabinet.Token, bodies = std::move(bodies)] {
            // One request, however many bodies: the repaired card and the cards its group refused for
            // its sake reach the marketplace together.
            return WbApi::CardsUpdate(token, bodies);
        },
        [this, run](Outcome<WbApi::UpdateResult> result) {
            const std::string& repair = run->repairName;
            if (result.Failed()) {
                HmLog::Write(repair + " — WB не подтвердил приём: " + MessageOf(result.error));
                return Failed(run, result.error);
            }
            run->inFlight = false;
            if (!result.value->Ok) {
                HmLog::Write(repair + " не принято WB");
                HmLog::Write("авто-исправление отклонено: " + result.value->Message);
                End(run, "WB отклонил исправление артикула продавца: " + result.value->Message, false);
                return;
            }
            HmLog::Write(repair + " принято WB");
            run->repairAccepted = true;
            Status("Артикул продавца исправлен. Жду применения (до 60 с) и перечитываю…");
            Recount(run, &AddCommand::Repaired);
        });
}

void AddCommand::Repaired(const std::shared_ptr<Run>& run) {
    if (run->applied >= static_cast<int>(run->plan.expected.size())) {
        End(run,
            "Готово: артикул продавца исправлен, все GTIN (" + std::to_string(run->applied) +
                ") на месте в карточках.",
            true);
        return;
    }
    ReadRefusals(run, &AddCommand::Reexamine);
}

void AddCommand::Reexamine(const std::shared_ptr<Run>& run) {
    // The repaired cards' own refusals count now too, also for siblings nobody picked.
    run->kept = AddPlan::Concerning(run->refusals, run->plan, run->names.repair);
    if (run->kept.empty()) {
        End(run,
            "Артикул продавца исправлен. Проставлено " + std::to_string(run->applied) + " из " +
                std::to_string(run->plan.expected.size()) +
                " GTIN — остальные WB ещё не применил: нажмите «Найти» и проверьте через пару минут. "
                "Журнал: " +
                LogPath(),
            false);
        return;
    }
    Report(run);
}

void AddCommand::Report(const std::shared_ptr<Run>& run) {
    const std::string applied = std::to_string(run->applied);
    const std::string expected = std::to_string(run->plan.expected.size());
    if (!run->kept.empty()) {
        try {
            End(run,
                AddPlan::RefusalReport(run->kept, run->applied, run->plan, session_.CardSnapshot(),
                                       LogPath()),
                false);
        } catch (...) {
            return Failed(run, std::current_exception());
        }
        return;
    }
    if (run->refusalsFailure) {
        // A list cut short is no proof that WB refused nothing: the seller hears why it could not be read.
        End(run,
            "Проставлено " + applied + " из " + expected + " GTIN. Список отказов WB прочитать не удалось: " +
                *run->refusalsFailure + " Почему остальные не встали, не видно: нажмите «Найти» через пару " +
                "минут, затем повторите «Добавить». Журнал: " + LogPath(),
            false);
        return;
    }
    HmTelemetry::Summary("Добавить: проставлено " + applied + " из " + expected + " GTIN, отказов нет",
                         "result", kStage);
    End(run,
        "Проставлено " + applied + " из " + expected +
            " GTIN. Отказов по вашим карточкам не видно — WB ещё не применил остальные: нажмите «Найти» и "
            "проверьте через пару минут, затем повторите «Добавить». Журнал: " +
            LogPath(),
        false);
}

void AddCommand::LogBatch(const std::shared_ptr<Run>& run, const std::string& outcome) {
    const std::size_t from = (run->batch - 1) * kBatch;
    HmLog::Write(AddPlan::BatchesText(run->batch, run->batch, run->batches->size()) + " (" +
                 AddPlan::BodiesText(run->plan.bodies, from, from + kBatch) + ")" + outcome);
}

void AddCommand::LogUnsent(const std::shared_ptr<Run>& run) {
    const std::size_t batches = (run->plan.bodies.size() + kBatch - 1) / kBatch;
    if (run->batch >= batches) return;
    const bool one = run->batch + 1 == batches;
    HmLog::Write(AddPlan::BatchesText(run->batch + 1, batches, batches) + " (" +
                 AddPlan::BodiesText(run->plan.bodies, run->batch * kBatch, run->plan.bodies.size()) +
                 (one ? ") не отправлена" : ") не отправлены"));
}

std::string AddCommand::LostLines(const std::shared_ptr<Run>& run) const {
    const HmLog::Losses lost = HmLog::Lost();
    if (lost.lines <= run->lostBefore) return {};
    return "Не удалось записать журнал " + LogPath() + (lost.lastCause.empty() ? "" : ": " + lost.lastCause) +
           " (строк потеряно: " + std::to_string(lost.lines - run->lostBefore) + ").";
}

void AddCommand::End(const std::shared_ptr<Run>& run, std::string text, std::optional<bool> ok) {
    // The cards may well be right, but the seller's record of them is not: that outweighs a success.
    const std::string lost = LostLines(run);
    if (!lost.empty()) ok = false;
    text += AddPlan::FollowUp(text, {lost});
    Status(std::move(text), ok);
}

void AddCommand::Failed(const std::shared_ptr<Run>& run, const std::exception_ptr& error) {
    const std::string message = MessageOf(error);
    HmLog::Write("ошибка добавления: " + message);
    std::string sending;
    if (run->batches) {
        AddPlan::SendProgress progress;
        progress.batches = run->batches->size();
        progress.accepted = run->acceptedBatches;
        // The repair's own request is told by progress.repair.
        progress.inFlight = run->inFlight && !run->repairAccepted.has_value();
        progress.cards = static_cast<int>(run->plan.bodies.size());
        progress.acceptedCards = run->sent;
        progress.repair = run->repairAccepted;
        sending = AddPlan::SendingSoFar(progress, LogPath());
    }
    CommandFailed(error, AddPlan::FollowUp(message, {sending, LostLines(run)}));
}

}  // namespace hm::ui
