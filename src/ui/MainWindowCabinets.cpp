// The cabinet row of the main window: filling the cabinet box, what choosing a cabinet does, and the
// add, edit and delete commands with their dialogs.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "matching/Codeweave.h"
#include "matching/HmFindCache.h"
#include "platform/Platform.h"
#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "storage/ExciseStore.h"
#include "storage/HmStore.h"
#include "ui/Async.h"
#include "ui/CabinetDialog.h"
#include "ui/ConfirmDialog.h"
#include "ui/MainWindow.h"
#include "ui/RowsModel.h"
#include "ui/ShownText.h"

namespace hm {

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

void MainWindow::LoadCabinets(const std::optional<std::string>& name) {
    Cabinets = HmStore::Load();
    int index = Cabinets.empty() ? -1 : 0;
    if (name)
        for (std::size_t i = 0; i < Cabinets.size(); ++i)
            if (Cabinets[i].Name == *name) {
                index = static_cast<int>(i);
                break;
            }
    {
        // The selection handling runs once below, for the cabinet finally chosen.
        const QSignalBlocker quiet(CabBox);
        CabBox->clear();
        for (const HmCabinet& c : Cabinets)
            CabBox->addItem(ui::ShownText(c.ToString()));
        CabBox->setCurrentIndex(index);
    }
    if (index >= 0) {
        SelectCabinet(index);
        return;
    }
    if (CurrentCabinet) SelectCabinet(-1);
    CabInfo->clear();
    ReportInfo->clear();
    for (QPushButton* b : {BtnAdd, BtnFind, BtnDelCab, BtnEditCab})
        b->setEnabled(false);
    Status(kNoCabinets);
}

void MainWindow::CabBox_SelectionChanged(int index) {
    if (Busy) {
        // The rows of a running command must never be saved into another cabinet's result.
        const QSignalBlocker quiet(CabBox);
        CabBox->setCurrentIndex(currentIndex_);
        return;
    }
    SelectCabinet(index);
}

void MainWindow::ForgetCabinet() {
    ClearRows();
    CurrentCabinet.reset();
    currentIndex_ = -1;
    ui::ReleaseInBackground(CardSnapshot, CardsByBarcode);
}

void MainWindow::SelectCabinet(int index) {
    ++selections_;
    ForgetCabinet();
    if (index >= 0 && index < static_cast<int>(Cabinets.size())) {
        currentIndex_ = index;
        CurrentCabinet = Cabinets[static_cast<std::size_t>(index)];
    }
    if (!CurrentCabinet) {
        BtnEditCab->setEnabled(false);
        BtnDelCab->setEnabled(false);
        return;
    }
    const HmCabinet cabinet = *CurrentCabinet;
    ShowCabinetFacts(cabinet);
    HmTelemetry::Configure(HmTelemetry::SidFromToken(cabinet.Token));
    for (QPushButton* b : {BtnFind, BtnAdd, BtnEditCab, BtnDelCab})
        b->setEnabled(true);
    // The previous cabinet's report time would mislead until this one's is read.
    ReportInfo->clear();
    RestoreFindResult(cabinet);
}

std::string MainWindow::LockedTokenText(const HmCabinet& cabinet) {
    // «Правка» cannot help while the key file itself is damaged: the user is told that first.
    if (const auto problem = Platform::TokenKeyProblem(HmStore::KeyDir()))
        return Quoted(cabinet.Name) + ": токен не читается — " + *problem + ".";
    return Quoted(cabinet.Name) +
           ": токен не читается на этом компьютере. Введите его заново через «Правка».";
}

bool MainWindow::RefuseLockedToken() {
    if (!CurrentCabinet || !CurrentCabinet->TokenLocked()) return false;
    // An empty token would only earn the marketplace's "wrong token" answer; nothing is sent.
    Status(LockedTokenText(*CurrentCabinet), false);
    return true;
}

void MainWindow::ShowCabinetFacts(const HmCabinet& cabinet) {
    std::string info = cabinet.Inn.empty() ? std::string("ИНН не указан") : "ИНН " + cabinet.Inn;
    info += " · база: ";
    info += DbExists(cabinet) ? "есть" : "нет";
    CabInfo->setText(ui::ShownText(info));
}

namespace {

struct Restored {
    std::string reportSavedAt;
    HmFindCache::Loaded saved;
    int shared = 0;
};

}  // namespace

void MainWindow::RestoreFindResult(const HmCabinet& cabinet) {
    // The report's time and the saved result are read, and the rows marked before any listener sees them,
    // on the save thread: off the UI thread, which a big result would hold up, and after every save still
    // on its way there. The grid then takes them already marked, and the counter and the one save follow
    // as they would have after the marking. Rows cleared meanwhile (another cabinet, a Find) leave the
    // result unshown; another choice, the report's time too.
    const std::uint64_t selection = selections_;
    const std::uint64_t rows = rowsCleared_;
    const std::uint64_t posts = statusPosts_;
    ui::RunThen(
        ui::SavePool(), this,
        [cabinet] {
            auto got = std::make_shared<Restored>();
            got->reportSavedAt = ExciseStore::SavedAt(cabinet);
            got->saved = HmFindCache::Load(cabinet);
            got->shared = Codeweave::MarkShared(got->saved.Rows);
            return got;
        },
        [this, cabinet, selection, rows, posts](ui::Outcome<std::shared_ptr<Restored>> got) {
            if (selection != selections_ || !got.value) return;
            Restored& r = **got.value;
            // Shown at once, these texts would have come before any status posted since (a cabinet
            // command's outcome, a command's start), which would have replaced them.
            const bool quiet = posts != statusPosts_;
            ReportInfo->setText(QString::fromStdString(
                r.reportSavedAt.empty() ? std::string("Отчёт о маркировке: кэша нет")
                                        : "Отчёт о маркировке: кэш от " + r.reportSavedAt));
            if (rows != rowsCleared_) return;
            if (r.saved.Rows.empty()) {
                if (!quiet) Status(Quoted(cabinet.Name) + " выбран.");
            } else {
                GridRows->Append(std::move(r.saved.Rows));
                UpdateSel();
                const std::string sharedPart =
                    r.shared > 0 ? "· GTIN на несколько ШК: " + std::to_string(r.shared) + " " : "";
                if (!quiet)
                    Status(Quoted(cabinet.Name) + " выбран. Показан сохранённый результат от " +
                           r.saved.SavedAt + " " + sharedPart + "— «Найти» обновит его заново.");
            }
            if (cabinet.TokenLocked() && !quiet) Status(LockedTokenText(cabinet), false);
        });
}

void MainWindow::ChangeCabinets(const std::string& name, std::function<bool(const HmStore::Waiting&)> change,
                                std::string failure, std::function<void()> done) {
    // The store may wait up to its patience for another program's change of the file: that wait must
    // not stop the window, and no other command may start meanwhile.
    HoldBusy({BtnAddCab, BtnEditCab, BtnDelCab, BtnFind, BtnAdd, BtnCollect});
    ui::RunThen(
        this,
        [change = std::move(change), status = StatusFromBackground()] {
            return change([status] { status(kWaitingForOther); });
        },
        [this, name, failure = std::move(failure), done = std::move(done)](ui::Outcome<bool> outcome) {
            ReleaseBusy();
            if (outcome.Failed()) {
                Status(failure + ui::MessageOf(outcome.error), false);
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

void MainWindow::BtnAddCab_Click() {
    if (Busy) return;
    auto* dialog = new CabinetDialog(this, std::nullopt);
    connect(dialog, &QDialog::finished, this, [this, dialog](int answer) {
        dialog->deleteLater();
        if (answer != QDialog::Accepted || !dialog->Result) return;
        const HmCabinet result = *dialog->Result;
        // The store changes the list as the file holds it at this moment, under its lock: another
        // program's change since this window read it stays.
        ChangeCabinets(
            result.Name,
            [result](const HmStore::Waiting& waiting) {
                HmStore::Add(result, HmLog::Write, waiting);
                return true;
            },
            kSaveFailed,
            [this, result] {
                LoadCabinets(result.Name);
                Status(Quoted(result.Name) + " добавлен в базу Hollowmere.", true);
            });
    });
    dialog->open();
}

void MainWindow::BtnEditCab_Click() {
    if (!CurrentCabinet || Busy) return;
    const HmCabinet old = *CurrentCabinet;
    auto* dialog = new CabinetDialog(this, old);
    connect(dialog, &QDialog::finished, this, [this, dialog, old](int answer) {
        dialog->deleteLater();
        if (answer != QDialog::Accepted || !dialog->Result) return;
        const HmCabinet edited = *dialog->Result;
        // The folder moves with a new token (and back when the list cannot be written). No save may land
        // under the old id after the move.
        FinishSaves();
        ChangeCabinets(
            old.Name,
            [oldId = old.Id, edited](const HmStore::Waiting& waiting) {
                return HmStore::Edit(oldId, edited, HmLog::Write, waiting);
            },
            kSaveFailed,
            [this, edited] {
                LoadCabinets(edited.Name);
                Status(Quoted(edited.Name) + " сохранён.", true);
            });
    });
    dialog->open();
}

void MainWindow::BtnDelCab_Click() {
    if (!CurrentCabinet || Busy) return;
    const HmCabinet cabinet = *CurrentCabinet;
    auto* dialog = new ConfirmDialog(this);
    dialog->setWindowTitle(QStringLiteral("Удаление кабинета"));
    dialog->Msg->setText(ui::ShownText(
        "Удалить кабинет «" + cabinet.Name +
        "»?\n\nВместе с ним удалится собранная лента и архив этого кабинета. Их можно собрать заново кнопкой "
        "«Собрать ленту и архив»."));
    dialog->BtnYes->setText(QStringLiteral("Удалить"));
    connect(dialog, &QDialog::finished, this, [this, dialog, cabinet](int answer) {
        dialog->deleteLater();
        if (answer != QDialog::Accepted) return;
        // A save still due is written first, as it would have been before the question was asked, and no
        // write may land in the folder after it is gone.
        FinishSaves();
        ChangeCabinets(
            cabinet.Name,
            [cabinet](const HmStore::Waiting& waiting) {
                return HmStore::Delete(cabinet, HmLog::Write, waiting);
            },
            "Не удалось удалить кабинет: ",
            [this, cabinet] {
                ForgetCabinet();
                LoadCabinets();
                // With the last cabinet gone only a new one can be made: the focus waits where that starts.
                if (Cabinets.empty()) BtnAddCab->setFocus(Qt::OtherFocusReason);
                Status(Quoted(cabinet.Name) + " удалён.", true);
            });
    });
    dialog->open();
}

}  // namespace hm
