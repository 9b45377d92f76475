#include "ui/commands/AddCommand.h"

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
#include "ui/commands/Async.h"
#include "ui/commands/CabinetSession.h"
#include "ui/commands/CardsRead.h"
#include "ui/commands/Leftovers.h"
#include "ui/grid/RowsModel.h"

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
    std::vector<Json> cards;  // read when the session had none
    AddPlan::Plan plan;
    // While the bodies are made: the session's cards by id, the first of them (another snapshot in
    // the session would be other cards), and the groups done.
    std::optional<AddPlan::CardFinder> finder;
    const Json* cardsAt = nullptr;
    std::size_t built = 0;
    bool logged = false;                           // the plan's lines are in the log
    std::optional<AddPlan::Chunks<Json>> batches;  // over plan.bodies
    AddPlan::Chunks<Json>::iterator next;
    std::size_t batch = 0;      // the batch being sent, counted from 1
    std::vector<Json> sending;  // the bodies of the request about to go out
    int sendingSize = 0;
    WbApi::UpdateResult answer;  // the marketplace's word on the request that went out
    int sent = 0;
    std::size_t acceptedBatches = 0;
    bool inFlight = false;               // a request of the run has gone out and WB has not answered it yet
    std::optional<bool> repairAccepted;  // none until the repair's request goes out
    std::string repairName;  // "авто-исправление (<its cards>)", for the log's line on its outcome
    std::uint64_t lostBefore = 0;   // the log's lost lines when the run began
    std::set<std::string> present;  // the pairs the last check found in the cards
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

    const auto step = [this](auto member) { return [this, member](Run& r) { return (this->*member)(r); }; };
    // The marketplace applies updates some time after it accepted them.
    const auto recount = [](Run& r) {
        Clock::SleepFor(kApplyWait);
        r.present = WbApi::PresentGtins(r.cabinet.Token, r.plan.cardIds);
    };
    // The request about to go out; its bodies go with the step.
    const auto send = [](Run& r) {
        const std::vector<Json> bodies = std::move(r.sending);
        r.answer = WbApi::CardsUpdate(r.cabinet.Token, bodies);
    };
    const auto readRefusals = [](Run& r) {
        WbApi::RefusalsRead read = WbApi::ReadCardRefusals(r.cabinet.Token, kRefusalPages);
        r.refusals = std::move(read.refusals);
        r.refusalsFailure = std::move(read.failure);
    };

    Steps<Run> steps = StepsOf(run, [this](Run& r, const std::exception_ptr& error) { Failed(r, error); });
    // The cards the last Find or Add read are used again; without them they are read first. Only cards
    // that could be indexed are kept, as Find keeps them; the index itself is not needed here.
    if (session_.CardSnapshot().empty())
        steps
            .Background([](Run& r) { r.cards = std::move(ReadAndIndexCards(r.cabinet.Token).cards); },
                        [this](Run& r) { session_.SetCardSnapshot(std::move(r.cards)); })
            .Then(step(&AddCommand::Prepare));
    else
        steps.Later(step(&AddCommand::Prepare));
    steps.Later(step(&AddCommand::BuildBodies))
        .Then(step(&AddCommand::CheckBodies))
        // A line per card: for a big cabinet that is too many writes for the UI thread.
        .Background(
            [](Run& r) {
                const std::vector<std::string> lines = std::move(r.plan.lines);
                for (const std::string& line : lines)
                    HmLog::Write("отправляю: " + line);
            },
            step(&AddCommand::StartSending))
        .Background(send, step(&AddCommand::BatchAnswered))
        .Background(recount, step(&AddCommand::Checked))
        .Background(readRefusals)
        .Then(step(&AddCommand::Examine))
        .Then(step(&AddCommand::Repair))
        .Background(send, step(&AddCommand::RepairAnswered))
        .Background(recount, step(&AddCommand::Repaired))
        .Background(readRefusals)
        .Then(step(&AddCommand::Reexamine))
        .Start();
}

void AddCommand::Prepare(Run& run) {
    run.plan = AddPlan::Start(run.picked);
    run.finder.emplace(session_.CardSnapshot());
    run.cardsAt = session_.CardSnapshot().data();
}

Next AddCommand::BuildBodies(Run& run) {
    // Cards let go meanwhile (the cabinet removed) end the run; its rows are gone as well.
    if (session_.CardSnapshot().data() != run.cardsAt) return Next::End;
    const std::size_t end = std::min(run.built + kBodiesPerTurn, run.plan.groups.size());
    AddPlan::AddBodies(run.plan, run.picked, *run.finder, run.built, end);
    run.built = end;
    if (end < run.plan.groups.size()) return Next::Again;
    run.finder.reset();
    return Next::Step;
}

Next AddCommand::CheckBodies(Run& run) {
    if (!run.plan.bodies.empty()) return Next::Step;
    End(run, "Ни одной карточки к обновлению — не нашёл привязку баркода к nmID.", false);
    return Next::End;
}

void AddCommand::StartSending(Run& run) {
    run.logged = true;
    const std::unordered_set<std::int64_t> ids(run.plan.cardIds.begin(), run.plan.cardIds.end());
    const std::vector<Json> siblings = GroupGuard::FixableSiblings(session_.CardSnapshot(), ids);
    if (!siblings.empty()) {
        // Only a warning: the marketplace may well take the group, and the repair waits for its word.
        const std::string list = AddPlan::CardList(siblings, true);
        HmLog::Write("группа: рядом с выбранными карточками " + list +
                     " — пробел по краям в артикуле продавца; если WB отклонит группу, исправлю артикул сам");
        Status("Рядом с вашими карточками " + list +
               " — у них пробел в артикуле продавца, а WB такой артикул не принимает и отклоняет "
               "ВСЮ группу. Если он отклонит отправку, я исправлю артикул сам и повторю.");
    }
    run.batches.emplace(AddPlan::Chunk(run.plan.bodies, kBatch));
    run.next = run.batches->begin();
    // There are bodies, so there is a first batch.
    NextBatch(run);
}

bool AddCommand::NextBatch(Run& run) {
    if (run.next == run.batches->end()) return false;
    run.sending = *run.next;
    ++run.next;
    ++run.batch;
    run.sendingSize = static_cast<int>(run.sending.size());
    if (run.batches->size() > 1)
        // The command itself never waits between batches: the card update keeps its own spacing.
        Status("Отправляю в WB: пачка " + std::to_string(run.batch) + " из " +
               std::to_string(run.batches->size()) + " (" + std::to_string(run.sendingSize) +
               " шт.). У WB лимит 10 запросов в минуту — это занимает время, окно не закрывайте.");
    run.inFlight = true;
    return true;
}

Next AddCommand::BatchAnswered(Run& run) {
    run.inFlight = false;
    if (!run.answer.Ok) {
        // Batches sent before stay sent: the marketplace has them already. Its reason, which can run to
        // megabytes, goes to the log once.
        LogBatch(run, " не принята WB");
        HmLog::Write("отправка отклонена: " + run.answer.Message);
        LogUnsent(run);
        End(run, "WB отклонил отправку: " + run.answer.Message, false);
        return Next::End;
    }
    LogBatch(run, " принята WB");
    run.sent += run.sendingSize;
    ++run.acceptedBatches;
    if (NextBatch(run)) return Next::Again;
    Status("Отправлено карточек: " + std::to_string(run.sent) + ". Жду применения (до 60 с) и перечитываю…");
    return Next::Step;
}

Next AddCommand::Checked(Run& run) {
    run.applied = AddPlan::CountApplied(run.plan, run.present);
    if (run.applied < static_cast<int>(run.plan.expected.size())) return Next::Step;
    const std::string applied = std::to_string(run.applied);
    HmTelemetry::Summary("Добавить: отправлено " + std::to_string(run.sent) + " карточек, все GTIN (" +
                             applied + ") применились",
                         "result", kStage);
    End(run, "Готово: все GTIN (" + applied + ") на месте в карточках.", true);
    return Next::End;
}

Next AddCommand::Examine(Run& run) {
    run.kept = AddPlan::Concerning(run.refusals, run.plan);
    for (std::size_t i = 0; i < run.kept.size() && i < kLoggedRefusals; ++i) {
        const WbApi::CardRefusal& r = run.kept[i];
        HmLog::Write("WB не принял: " + r.VendorCode + ": " + r.Text() + "   (пакет от " + r.UpdatedAt + ")");
    }
    run.names = AddPlan::NamesToRepair(run.kept);
    run.offenders = GroupGuard::OffenderCards(session_.CardSnapshot(), run.names.repair);

    if (!run.names.space.empty() && run.offenders.empty()) {
        const std::string list = Quoted(run.names.space);
        HmLog::Write("пробел в артикуле " + list +
                     " — не удалось исправить автоматически (пробел не по краям либо карточки нет в снимке)");
        End(run,
            "WB не принимает артикул продавца с пробелом: " + list +
                ". Исправить сам не смог: пробел не по краям артикула (внутренние менять нельзя — они часть "
                "артикула) либо карточки нет в считанном списке. Исправьте артикул в карточке WB и повторите "
                "«Добавить». Журнал: " +
                LogPath(),
            false);
        return Next::End;
    }
    if (!run.offenders.empty()) return Next::Step;
    Report(run);
    return Next::End;
}

void AddCommand::Repair(Run& run) {
    const std::string list = AddPlan::CardList(run.offenders, false);
    HmLog::Write("авто-исправление артикула продавца: " + list);
    Status(
        "WB не принимает артикул продавца с пробелом по краям — из-за этого он отклоняет всю "
        "группу товаров. Исправляю сам: " +
        list + ". Остальное в этих карточках не трогаю.");
    // One request, however many bodies: the repaired card and the cards its group refused for its sake
    // reach the marketplace together.
    run.sending = AddPlan::RepairBodies(run.offenders, run.plan);
    run.repairName = "авто-исправление (" + AddPlan::BodiesText(run.sending, 0, run.sending.size()) + ")";
    run.repairAccepted = false;
    run.inFlight = true;
}

Next AddCommand::RepairAnswered(Run& run) {
    run.inFlight = false;
    if (!run.answer.Ok) {
        HmLog::Write(run.repairName + " не принято WB");
        HmLog::Write("авто-исправление отклонено: " + run.answer.Message);
        End(run, "WB отклонил исправление артикула продавца: " + run.answer.Message, false);
        return Next::End;
    }
    HmLog::Write(run.repairName + " принято WB");
    run.repairAccepted = true;
    Status("Артикул продавца исправлен. Жду применения (до 60 с) и перечитываю…");
    return Next::Step;
}

Next AddCommand::Repaired(Run& run) {
    run.applied = AddPlan::CountApplied(run.plan, run.present);
    if (run.applied < static_cast<int>(run.plan.expected.size())) return Next::Step;
    End(run,
        "Готово: артикул продавца исправлен, все GTIN (" + std::to_string(run.applied) +
            ") на месте в карточках.",
        true);
    return Next::End;
}

void AddCommand::Reexamine(Run& run) {
    // The repaired cards' own refusals count now too, also for siblings nobody picked.
    run.kept = AddPlan::Concerning(run.refusals, run.plan, run.names.repair);
    if (!run.kept.empty()) return Report(run);
    End(run,
        "Артикул продавца исправлен. Проставлено " + std::to_string(run.applied) + " из " +
            std::to_string(run.plan.expected.size()) +
            " GTIN — остальные WB ещё не применил: нажмите «Найти» и проверьте через пару минут. "
            "Журнал: " +
            LogPath(),
        false);
}

void AddCommand::Report(Run& run) {
    const std::string applied = std::to_string(run.applied);
    const std::string expected = std::to_string(run.plan.expected.size());
    if (!run.kept.empty()) {
        End(run, AddPlan::RefusalReport(run.kept, run.applied, run.plan, session_.CardSnapshot(), LogPath()),
            false);
        return;
    }
    if (run.refusalsFailure) {
        // A list cut short is no proof that WB refused nothing: the seller hears why it could not be read.
        End(run,
            "Проставлено " + applied + " из " + expected + " GTIN. Список отказов WB прочитать не удалось: " +
                *run.refusalsFailure + " Почему остальные не встали, не видно: нажмите «Найти» через пару " +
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

void AddCommand::LogBatch(Run& run, const std::string& outcome) {
    const std::size_t from = (run.batch - 1) * kBatch;
    HmLog::Write(AddPlan::BatchesText(run.batch, run.batch, run.batches->size()) + " (" +
                 AddPlan::BodiesText(run.plan.bodies, from, from + kBatch) + ")" + outcome);
}

void AddCommand::LogUnsent(Run& run) {
    const std::size_t batches = (run.plan.bodies.size() + kBatch - 1) / kBatch;
    if (run.batch >= batches) return;
    const bool one = run.batch + 1 == batches;
    HmLog::Write(AddPlan::BatchesText(run.batch + 1, batches, batches) + " (" +
                 AddPlan::BodiesText(run.plan.bodies, run.batch * kBatch, run.plan.bodies.size()) +
                 (one ? ") не отправлена" : ") не отправлены"));
}

std::string AddCommand::LostLines(const Run& run) const {
    const HmLog::Losses lost = HmLog::Lost();
    if (lost.lines <= run.lostBefore) return {};
    return "Не удалось записать журнал " + LogPath() + (lost.lastCause.empty() ? "" : ": " + lost.lastCause) +
           " (строк потеряно: " + std::to_string(lost.lines - run.lostBefore) + ").";
}

void AddCommand::End(Run& run, std::string text, std::optional<bool> ok) {
    // The cards may well be right, but the seller's record of them is not: that outweighs a success.
    const std::string lost = LostLines(run);
    if (!lost.empty()) ok = false;
    text += AddPlan::FollowUp(text, {lost});
    Status(std::move(text), ok);
}

void AddCommand::Failed(Run& run, const std::exception_ptr& error) {
    const std::string message = MessageOf(error);
    // A request that went out and got no answer: whether the marketplace took it is not known.
    if (run.inFlight) {
        if (run.repairAccepted.has_value())
            HmLog::Write(run.repairName + " — WB не подтвердил приём: " + message);
        else
            LogBatch(run, " — WB не подтвердил приём: " + message);
    }
    // The plan's lines are in the log already; batches that never went must not read as sent.
    if (run.logged) LogUnsent(run);
    HmLog::Write("ошибка добавления: " + message);
    std::string sending;
    if (run.batches) {
        AddPlan::SendProgress progress;
        progress.batches = run.batches->size();
        progress.accepted = run.acceptedBatches;
        // The repair's own request is told by progress.repair.
        progress.inFlight = run.inFlight && !run.repairAccepted.has_value();
        progress.cards = static_cast<int>(run.plan.bodies.size());
        progress.acceptedCards = run.sent;
        progress.repair = run.repairAccepted;
        sending = AddPlan::SendingSoFar(progress, LogPath());
    }
    CommandFailed(error, AddPlan::FollowUp(message, {sending, LostLines(run)}));
}

}  // namespace hm::ui
