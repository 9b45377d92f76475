// The cabinet row of the main window: filling the cabinet box, what choosing a cabinet does, and the
// add, edit and delete commands with their dialogs.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <exception>
#include <filesystem>
#include <system_error>

#include "matching/Codeweave.h"
#include "matching/HmFindCache.h"
#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "storage/ExciseStore.h"
#include "storage/HmStore.h"
#include "ui/Async.h"
#include "ui/CabinetDialog.h"
#include "ui/ConfirmDialog.h"
#include "ui/MainWindow.h"
#include "ui/RowsModel.h"

namespace hm {

namespace {

constexpr const char* kNoCabinets = "Кабинетов нет. Нажмите «Добавить» — введите название и токен WB.";

std::string Quoted(const std::string& name) {
    return "Кабинет «" + name + "»";
}

bool DbExists(const HmCabinet& cabinet) {
    std::error_code ec;
    return std::filesystem::exists(HmStore::DbPathFor(cabinet), ec);
}

}  // namespace

void MainWindow::LoadCabinets(const std::optional<std::string>& name) {
    session_->SetCabinets(HmStore::Load());
    const std::vector<HmCabinet>& cabinets = session_->Cabinets();
    int index = cabinets.empty() ? -1 : 0;
    if (name)
        for (std::size_t i = 0; i < cabinets.size(); ++i)
            if (cabinets[i].Name == *name) {
                index = static_cast<int>(i);
                break;
            }
    {
        // The selection handling runs once below, for the cabinet finally chosen.
        const QSignalBlocker quiet(CabBox);
        CabBox->clear();
        for (const HmCabinet& c : cabinets)
            CabBox->addItem(QString::fromStdString(c.ToString()));
        CabBox->setCurrentIndex(index);
    }
    if (index >= 0) {
        SelectCabinet(index);
        return;
    }
    if (session_->CurrentCabinet()) SelectCabinet(-1);
    CabInfo->clear();
    ReportInfo->clear();
    for (QPushButton* b : {BtnAdd, BtnFind, BtnDelCab, BtnEditCab})
        b->setEnabled(false);
    Status(kNoCabinets);
}

void MainWindow::CabBox_SelectionChanged(int index) {
    if (IsBusy()) {
        // The rows of a running command must never be saved into another cabinet's result.
        const QSignalBlocker quiet(CabBox);
        CabBox->setCurrentIndex(session_->CurrentIndex());
        return;
    }
    SelectCabinet(index);
}

void MainWindow::SelectCabinet(int index) {
    session_->Choose(index);
    if (!session_->CurrentCabinet()) {
        BtnEditCab->setEnabled(false);
        BtnDelCab->setEnabled(false);
        return;
    }
    const HmCabinet cabinet = *session_->CurrentCabinet();
    ShowCabinetFacts(cabinet);
    HmTelemetry::Configure(HmTelemetry::SidFromToken(cabinet.Token));
    for (QPushButton* b : {BtnFind, BtnAdd, BtnEditCab, BtnDelCab})
        b->setEnabled(true);
    const std::string savedAt = ExciseStore::SavedAt(cabinet);
    ReportInfo->setText(QString::fromStdString(savedAt.empty() ? std::string("Отчёт о маркировке: кэша нет")
                                                               : "Отчёт о маркировке: кэш от " + savedAt));
    RestoreFindResult(cabinet);
    if (cabinet.TokenLocked()) Status(LockedTokenText(cabinet), false);
}

std::string MainWindow::LockedTokenText(const HmCabinet& cabinet) {
    return Quoted(cabinet.Name) +
           ": токен не читается на этом компьютере. Введите его заново через «Правка».";
}

bool MainWindow::RefuseLockedToken() {
    if (!session_->CurrentCabinet() || !session_->CurrentCabinet()->TokenLocked()) return false;
    // An empty token would only earn the marketplace's "wrong token" answer; nothing is sent.
    Status(LockedTokenText(*session_->CurrentCabinet()), false);
    return true;
}

void MainWindow::ShowCabinetFacts(const HmCabinet& cabinet) {
    std::string info = cabinet.Inn.empty() ? std::string("ИНН не указан") : "ИНН " + cabinet.Inn;
    info += " · база: ";
    info += DbExists(cabinet) ? "есть" : "нет";
    CabInfo->setText(QString::fromStdString(info));
}

void MainWindow::RestoreFindResult(const HmCabinet& cabinet) {
    HmFindCache::Loaded saved = HmFindCache::Load(cabinet);
    if (saved.Rows.empty()) {
        Status(Quoted(cabinet.Name) + " выбран.");
        return;
    }
    session_->GridRows()->Append(std::move(saved.Rows));
    const int shared = Codeweave::MarkShared(session_->GridRows()->Rows());
    session_->UpdateSel();
    const std::string sharedPart =
        shared > 0 ? "· GTIN на несколько ШК: " + std::to_string(shared) + " " : "";
    Status(Quoted(cabinet.Name) + " выбран. Показан сохранённый результат от " + saved.SavedAt + " " +
           sharedPart + "— «Найти» обновит его заново.");
}

void MainWindow::SaveCabinetsAndReload(const HmCabinet& result, const std::function<void()>& save,
                                       const std::string& successText) {
    try {
        save();
    } catch (...) {
        Status("Не удалось сохранить кабинеты: " + ui::MessageOf(std::current_exception()), false);
        return;
    }
    LoadCabinets(result.Name);
    Status(successText, true);
}

void MainWindow::BtnAddCab_Click() {
    if (IsBusy()) return;
    auto* dialog = new CabinetDialog(this, std::nullopt);
    connect(dialog, &QDialog::finished, this, [this, dialog](int answer) {
        dialog->deleteLater();
        if (answer != QDialog::Accepted || !dialog->Result) return;
        const HmCabinet result = *dialog->Result;
        // The store changes the list as the file holds it at this moment, under its lock: another
        // program's change since this window read it stays.
        SaveCabinetsAndReload(
            result, [&] { HmStore::Add(result, HmLog::Write); },
            Quoted(result.Name) + " добавлен в базу Hollowmere.");
    });
    dialog->open();
}

void MainWindow::BtnEditCab_Click() {
    if (!session_->CurrentCabinet() || IsBusy()) return;
    const HmCabinet old = *session_->CurrentCabinet();
    auto* dialog = new CabinetDialog(this, old);
    connect(dialog, &QDialog::finished, this, [this, dialog, old](int answer) {
        dialog->deleteLater();
        if (answer != QDialog::Accepted || !dialog->Result) return;
        const HmCabinet edited = *dialog->Result;
        // The folder moves with a new token (and back when the list cannot be written). No save may land
        // under the old id after the move.
        session_->FinishSaves();
        SaveCabinetsAndReload(
            edited, [&] { HmStore::Edit(old.Id, edited, HmLog::Write); }, Quoted(edited.Name) + " сохранён.");
    });
    dialog->open();
}

void MainWindow::BtnDelCab_Click() {
    if (!session_->CurrentCabinet() || IsBusy()) return;
    const HmCabinet cabinet = *session_->CurrentCabinet();
    auto* dialog = new ConfirmDialog(this);
    dialog->setWindowTitle(QStringLiteral("Удаление кабинета"));
    dialog->Msg->setText(QString::fromStdString(
        "Удалить кабинет «" + cabinet.Name +
        "»?\n\nВместе с ним удалится собранная лента и архив этого кабинета. Их можно собрать заново кнопкой "
        "«Собрать ленту и архив»."));
    dialog->BtnYes->setText(QStringLiteral("Удалить"));
    connect(dialog, &QDialog::finished, this, [this, dialog, cabinet](int answer) {
        dialog->deleteLater();
        if (answer != QDialog::Accepted) return;
        // A save still due is written first, as it would have been before the question was asked, and no
        // write may land in the folder after it is gone.
        session_->FinishSaves();
        try {
            HmStore::Delete(cabinet, HmLog::Write);
        } catch (...) {
            Status("Не удалось удалить кабинет: " + ui::MessageOf(std::current_exception()), false);
            return;
        }
        session_->Forget();
        LoadCabinets();
        Status(Quoted(cabinet.Name) + " удалён.", true);
    });
    dialog->open();
}

}  // namespace hm
