#include "ui/commands/CabinetCommands.h"

#include <QStringList>

#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "matching/Codeweave.h"
#include "matching/HmFindCache.h"
#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "storage/ExciseStore.h"
#include "storage/HmStore.h"
#include "storage/KizDb.h"
#include "ui/commands/Async.h"
#include "ui/commands/CabinetSession.h"
#include "ui/dialogs/CabinetDialog.h"
#include "ui/dialogs/ConfirmDialog.h"
#include "ui/grid/RowsModel.h"
#include "ui/window/ShownText.h"

namespace hm::ui {

namespace {

constexpr const char* kNoCabinets = "Кабинетов нет. Нажмите «Добавить» — введите название и токен WB.";
constexpr const char* kSaveFailed = "Не удалось сохранить кабинеты: ";
constexpr const char* kWaitingForOther =
    "Файл кабинетов сейчас меняет другая программа (или другое окно Hollowmere) — жду, пока она закончит…";

std::string Quoted(const std::string& name) {
    return "Кабинет «" + name + "»";
}

// "есть" only for a file that opens as a database: one that cannot be read is no evidence at hand.
const char* DbFact(const HmCabinet& cabinet) {
    switch (KizDb::Look(HmStore::DbPathFor(cabinet))) {
        case KizDb::DbState::Missing:
            return "нет";
        case KizDb::DbState::Readable:
            return "есть";
        case KizDb::DbState::Unreadable:
            break;
    }
    return "не читается";
}

}  // namespace

CabinetCommands::CabinetCommands(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window)
    : Command(session, gate, std::move(status), window, "кабинетов", "Кабинеты") {}

void CabinetCommands::LoadCabinets(const std::optional<std::string>& name) {
    session_.SetCabinets(HmStore::Load());
    const std::vector<HmCabinet>& cabinets = session_.Cabinets();
    int index = cabinets.empty() ? -1 : 0;
    if (name)
        for (std::size_t i = 0; i < cabinets.size(); ++i)
            if (cabinets[i].Name == *name) {
                index = static_cast<int>(i);
                break;
            }
    QStringList labels;
    for (const HmCabinet& c : cabinets)
        labels.append(ShownText(c.ToString()));
    // The selection handling runs once below, for the cabinet finally chosen.
    emit ListShown(labels, index);
    if (index >= 0) {
        SelectCabinet(index);
        return;
    }
    if (session_.CurrentCabinet()) SelectCabinet(-1);
    emit FactsShown(QString());
    emit ReportShown(QString());
    emit ChoiceChanged();
    Status(kNoCabinets);
}

void CabinetCommands::CabBox_SelectionChanged(int index) {
    if (gate_.IsBusy()) {
        // The rows of a running command must never be saved into another cabinet's result.
        emit SelectionRefused(session_.CurrentIndex());
        return;
    }
    SelectCabinet(index);
}

void CabinetCommands::SelectCabinet(int index) {
    ++selections_;
    session_.Choose(index);
    if (!session_.CurrentCabinet()) {
        emit ChoiceChanged();
        return;
    }
    const HmCabinet cabinet = *session_.CurrentCabinet();
    ShowCabinetFacts(cabinet);
    HmTelemetry::Configure(HmTelemetry::SidFromToken(cabinet.Token));
    emit ChoiceChanged();
    // The previous cabinet's report time would mislead until this one's is read.
    emit ReportShown(QString());
    RestoreFindResult(cabinet);
}

void CabinetCommands::ShowReportTime(const QString& savedAt) {
    ++reportTimes_;
    emit ReportShown(savedAt.isEmpty() ? QStringLiteral("Отчёт о маркировке: кэша нет")
                                       : QStringLiteral("Отчёт о маркировке: кэш от ") + savedAt);
}

void CabinetCommands::ShowCabinetFacts(const HmCabinet& cabinet) {
    std::string info = cabinet.Inn.empty() ? std::string("ИНН не указан") : "ИНН " + cabinet.Inn;
    info += " · база: ";
    info += DbFact(cabinet);
    emit FactsShown(ShownText(info));
}

namespace {

struct Restored {
    std::string reportSavedAt;
    HmFindCache::Loaded saved;
    int shared = 0;
    std::shared_ptr<const FindCacheFile> resaved;  // the marked rows' saved form, for the save that follows
};

}  // namespace

void CabinetCommands::RestoreFindResult(const HmCabinet& cabinet) {
    // The report's time and the saved result are read, and the rows marked before any listener sees them,
    // on the save thread: off the UI thread, which a big result would hold up, and after every save still
    // on its way there. The grid then takes them already marked, and the counter and the one save follow
    // as they would have after the marking. Rows cleared meanwhile (another cabinet, a Find) leave the
    // result unshown; another choice, the report's time too.
    const std::uint64_t selection = selections_;
    const std::uint64_t reportTime = reportTimes_;
    const std::uint64_t rows = session_.RowsCleared();
    const Generation::Taken words = session_.RestoreWords().Take();
    RunThen(
        SavePool(), this,
        [cabinet] {
            auto got = std::make_shared<Restored>();
            got->reportSavedAt = ExciseStore::SavedAt(cabinet);
            got->saved = HmFindCache::Load(cabinet);
            got->shared = Codeweave::MarkShared(got->saved.Rows);
            if (!got->saved.Rows.empty()) got->resaved = HmFindCache::SnapshotForSave(got->saved.Rows);
            return got;
        },
        [this, cabinet, selection, reportTime, rows, words](Outcome<std::shared_ptr<Restored>> got) {
            if (selection != selections_ || !got.value) return;
            Restored& r = **got.value;
            // Shown at once, these texts would have come before any status posted since (a cabinet
            // command's outcome, a command's start), which would have replaced them.
            const bool quiet = session_.RestoreWords().OutOfDate(words);
            // A Find that cached the report meanwhile has shown the newer time.
            if (reportTime == reportTimes_) ShowReportTime(QString::fromStdString(r.reportSavedAt));
            if (rows != session_.RowsCleared()) return;
            if (r.saved.Rows.empty()) {
                if (!quiet) Status(Quoted(cabinet.Name) + " выбран.");
            } else {
                session_.ShowRows(std::move(r.saved.Rows), std::move(r.resaved));
                const std::string sharedPart =
                    r.shared > 0 ? "· GTIN на несколько ШК: " + std::to_string(r.shared) + " " : "";
                if (!quiet)
                    Status(Quoted(cabinet.Name) + " выбран. Показан сохранённый результат от " +
                           r.saved.SavedAt + " " + sharedPart + "— «Найти» обновит его заново.");
            }
            if (cabinet.TokenLocked() && !quiet) Status(LockedTokenText(cabinet), false);
        });
}

void CabinetCommands::ChangeCabinets(const std::string& name,
                                     std::function<bool(const HmStore::Waiting&)> change, std::string failure,
                                     std::function<void()> done) {
    // The store may wait up to its patience for another program's change of the file: that wait must
    // not stop the window, and no other command may start meanwhile. It runs on the save thread: the
    // bulk tick buttons stay live meanwhile, and a find-result save they ask for must come after a
    // folder's move or removal (and then finds its cabinet gone), never beside it.
    BusyGate::Token busy = gate_.TryTake(BusyGate::Work::CabinetsChange);
    if (!busy) return;
    RunThen(
        SavePool(), this,
        [change = std::move(change), status = StatusToAnyThread()] {
            return change([status] { status(kWaitingForOther, std::nullopt); });
        },
        [this, name, failure = std::move(failure), done = std::move(done),
         busy = std::move(busy)](Outcome<bool> outcome) mutable {
            // The gate opens before the new list is shown: a cabinet chosen from it may be worked on.
            busy = {};
            if (outcome.Failed()) {
                Status(failure + MessageOf(outcome.error), false);
                return;
            }
            if (!*outcome.value) {
                // The list this window showed is out of date: it shows the file's now.
                LoadCabinets();
                Status(Quoted(name) + " уже удалён другим окном программы.", false);
                return;
            }
            done();
        });
}

void CabinetCommands::SaveCabinets(const std::string& name,
                                   std::function<bool(const HmStore::Waiting&)> change, std::string chosen,
                                   const char* said) {
    ChangeCabinets(name, std::move(change), kSaveFailed, [this, chosen = std::move(chosen), said] {
        LoadCabinets(chosen);
        Status(Quoted(chosen) + said, true);
    });
}

void CabinetCommands::BtnAddCab_Click() {
    if (gate_.IsBusy()) return;
    auto* dialog = new CabinetDialog(window_, std::nullopt);
    connect(dialog, &QDialog::finished, this, [this, dialog](int answer) {
        dialog->deleteLater();
        if (answer != QDialog::Accepted || !dialog->Result()) return;
        const HmCabinet result = *dialog->Result();
        // The store changes the list as the file holds it at this moment, under its lock: another
        // program's change since this window read it stays.
        SaveCabinets(
            result.Name,
            [result](const HmStore::Waiting& waiting) {
                HmStore::Add(result, HmLog::Write, waiting);
                return true;
            },
            result.Name, " добавлен в базу Hollowmere.");
    });
    dialog->open();
}

void CabinetCommands::BtnEditCab_Click() {
    if (!session_.CurrentCabinet() || gate_.IsBusy()) return;
    const HmCabinet old = *session_.CurrentCabinet();
    auto* dialog = new CabinetDialog(window_, old);
    connect(dialog, &QDialog::finished, this, [this, dialog, old](int answer) {
        dialog->deleteLater();
        if (answer != QDialog::Accepted || !dialog->Result()) return;
        const HmCabinet edited = *dialog->Result();
        // The folder moves with a new token (and back when the list cannot be written). No save may land
        // under the old id after the move.
        session_.FinishSaves();
        SaveCabinets(
            old.Name,
            [oldId = old.Id, edited](const HmStore::Waiting& waiting) {
                return HmStore::Edit(oldId, edited, HmLog::Write, waiting);
            },
            edited.Name, " сохранён.");
    });
    dialog->open();
}

void CabinetCommands::BtnDelCab_Click() {
    if (!session_.CurrentCabinet() || gate_.IsBusy()) return;
    const HmCabinet cabinet = *session_.CurrentCabinet();
    auto* dialog = new ConfirmDialog(
        window_,
        ShownText(
            "Удалить кабинет «" + cabinet.Name +
            "»?\n\nВместе с ним удалится собранная лента и архив этого кабинета. Их можно собрать заново "
            "кнопкой «Собрать ленту и архив»."),
        QStringLiteral("Удаление кабинета"), QStringLiteral("Удалить"));
    connect(dialog, &QDialog::finished, this, [this, dialog, cabinet](int answer) {
        dialog->deleteLater();
        if (answer != QDialog::Accepted) return;
        // A save still due is written first, as it would have been before the question was asked, and no
        // write may land in the folder after it is gone.
        session_.FinishSaves();
        ChangeCabinets(
            cabinet.Name,
            [cabinet](const HmStore::Waiting& waiting) {
                return HmStore::Delete(cabinet, HmLog::Write, waiting);
            },
            "Не удалось удалить кабинет: ",
            [this, cabinet] {
                session_.Forget();
                LoadCabinets();
                if (session_.Cabinets().empty()) emit LastCabinetDeleted();
                Status(Quoted(cabinet.Name) + " удалён.", true);
            });
    });
    dialog->open();
}

}  // namespace hm::ui
