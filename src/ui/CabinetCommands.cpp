#include "ui/CabinetCommands.h"

#include <QStringList>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "matching/Codeweave.h"
#include "matching/HmFindCache.h"
#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "storage/ExciseStore.h"
#include "storage/HmStore.h"
#include "ui/Async.h"
#include "ui/CabinetDialog.h"
#include "ui/CabinetSession.h"
#include "ui/ConfirmDialog.h"
#include "ui/RowsModel.h"
#include "ui/ShownText.h"

namespace hm::ui {

namespace {

constexpr const char* kNoCabinets = "Кабинетов нет. Нажмите «Добавить» — введите название и токен WB.";
constexpr const char* kSaveFailed = "Не удалось сохранить кабинеты: ";
constexpr const char* kWaitingForOther =
    "Файл кабинетов сейчас меняет другая программа (или другое окно Hollowmere) — жду, пока она закончит…";

std::string Quoted(const std::string& name) {
    return "Кабинет «" + name + "»";
}

bool DbExists(const HmCabinet& cabinet) {
    std::error_code ec;
    return std::filesystem::exists(HmStore::DbPathFor(cabinet), ec);
}

}  // namespace

CabinetCommands::CabinetCommands(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window)
    : Command(session, gate, std::move(status), window, "кабинетов", "Кабинеты") {
    changing_.setObjectName(QString());
    connect(&changing_, &BusyGate::BusyChanged, this, &CabinetCommands::RunningChanged);
}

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
    emit NoCabinets();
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
    session_.Choose(index);
    if (!session_.CurrentCabinet()) {
        emit CabinetChosen(false);
        return;
    }
    const HmCabinet cabinet = *session_.CurrentCabinet();
    ShowCabinetFacts(cabinet);
    HmTelemetry::Configure(HmTelemetry::SidFromToken(cabinet.Token));
    emit CabinetChosen(true);
    const std::string savedAt = ExciseStore::SavedAt(cabinet);
    emit ReportShown(QString::fromStdString(savedAt.empty() ? std::string("Отчёт о маркировке: кэша нет")
                                                            : "Отчёт о маркировке: кэш от " + savedAt));
    RestoreFindResult(cabinet);
    if (cabinet.TokenLocked()) Status(LockedTokenText(cabinet), false);
}

void CabinetCommands::ShowCabinetFacts(const HmCabinet& cabinet) {
    std::string info = cabinet.Inn.empty() ? std::string("ИНН не указан") : "ИНН " + cabinet.Inn;
    info += " · база: ";
    info += DbExists(cabinet) ? "есть" : "нет";
    emit FactsShown(ShownText(info));
}

void CabinetCommands::RestoreFindResult(const HmCabinet& cabinet) {
    HmFindCache::Loaded saved = HmFindCache::Load(cabinet);
    if (saved.Rows.empty()) {
        Status(Quoted(cabinet.Name) + " выбран.");
        return;
    }
    session_.GridRows()->Append(std::move(saved.Rows));
    const int shared = Codeweave::MarkShared(session_.GridRows()->Rows());
    session_.UpdateSel();
    const std::string sharedPart =
        shared > 0 ? "· GTIN на несколько ШК: " + std::to_string(shared) + " " : "";
    Status(Quoted(cabinet.Name) + " выбран. Показан сохранённый результат от " + saved.SavedAt + " " +
           sharedPart + "— «Найти» обновит его заново.");
}

void CabinetCommands::ChangeCabinets(const std::string& name,
                                     std::function<bool(const HmStore::Waiting&)> change, std::string failure,
                                     std::function<void()> done) {
    // The store may wait up to its patience for another program's change of the file: that wait must
    // not stop the window, and no other command may start meanwhile.
    BusyGate::Token busy = gate_.TryTake();
    if (!busy) return;
    BusyGate::Token changing = changing_.TryTake();
    RunThen(
        this,
        [change = std::move(change), status = StatusToAnyThread()] {
            return change([status] { status(kWaitingForOther, std::nullopt); });
        },
        [this, name, failure = std::move(failure), done = std::move(done), busy = std::move(busy),
         changing = std::move(changing)](Outcome<bool> outcome) mutable {
            // The buttons come back before the new list is shown, which switches off those that have no
            // cabinet left to work on.
            busy = {};
            changing = {};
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
        if (answer != QDialog::Accepted || !dialog->Result) return;
        const HmCabinet result = *dialog->Result;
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
        if (answer != QDialog::Accepted || !dialog->Result) return;
        const HmCabinet edited = *dialog->Result;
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
    auto* dialog = new ConfirmDialog(window_);
    dialog->setWindowTitle(QStringLiteral("Удаление кабинета"));
    dialog->Msg->setText(ShownText(
        "Удалить кабинет «" + cabinet.Name +
        "»?\n\nВместе с ним удалится собранная лента и архив этого кабинета. Их можно собрать заново кнопкой "
        "«Собрать ленту и архив»."));
    dialog->BtnYes->setText(QStringLiteral("Удалить"));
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
