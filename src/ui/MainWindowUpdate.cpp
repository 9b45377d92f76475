// "Обновить": asks the maker's manifest for a newer release, asks the user, then downloads the installer,
// checks its digest, starts it and closes the program so the installer can replace it.
#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "reporting/HmUpdate.h"
#include "ui/Async.h"
#include "ui/ConfirmDialog.h"
#include "ui/MainWindow.h"
#include "ui/ShownText.h"

namespace hm {

namespace {

// The whole check, answer included: an unreachable server must not keep the button off for long.
constexpr int kCheckTimeoutSeconds = 8;

std::string Current() {
    return std::string(HmUpdate::CurrentVersion);
}

std::string OfferText(const HmReleaseInfo& release) {
    std::string text = "Доступна версия " + release.version + " (у вас " + Current() + ").\n\n";
    // No notes, no empty paragraph between the offer and what happens next.
    if (!release.notes.empty()) text += release.notes + "\n\n";
    return text +
           "Программа скачает установщик, проверит его и запустит. После запуска окно закроется само — "
           "установка идёт без вопросов.";
}

}  // namespace

struct MainWindow::UpdateRun {
    HmReleaseInfo release;
};

void MainWindow::ExitApplication(int code) {
    QCoreApplication::exit(code);
}

void MainWindow::BtnUpdate_Click() {
    // A running Find, Add or Collect keeps its status text; the update can be asked for once it ends.
    if (Busy) return;
    // Only this button waits: the other commands stay usable during a check or a download, and a
    // second update run cannot start on top of this one.
    updateFocus_.Leave({BtnUpdate}, RowsGrid);
    BtnUpdate->setEnabled(false);
    Status("Проверяю обновления… Сейчас установлена версия " + Current() + ".");
    try {
        ui::Await(this, HmUpdate::CheckAsync(kCheckTimeoutSeconds),
                  [this](ui::Outcome<std::optional<HmReleaseInfo>> checked) {
                      if (checked.Failed()) return UpdateFailed(checked.error);
                      if (!*checked.value) {
                          // The check cannot tell an unreachable server from an up-to-date program.
                          Status("Обновлений нет: у вас последняя версия " + Current() + ".", true);
                          HmTelemetry::Capture("summary", "Обновление: новее " + Current() + " нет", "update",
                                               "Обновить");
                          return UpdateDone();
                      }
                      auto run = std::make_shared<UpdateRun>();
                      run->release = std::move(**checked.value);
                      UpdateAsk(run);
                  });
    } catch (...) {
        UpdateFailed(std::current_exception());
    }
}

void MainWindow::UpdateAsk(const std::shared_ptr<UpdateRun>& run) {
    try {
        HmLog::Write("обновление: доступна версия " + run->release.version + " (сейчас " + Current() + ")");
        auto* dialog = new ConfirmDialog(this);
        dialog->setWindowTitle(QStringLiteral("Обновление программы"));
        dialog->Msg->setText(ui::ShownText(OfferText(run->release)));
        dialog->BtnYes->setText(QStringLiteral("Обновить"));
        connect(dialog, &QDialog::finished, this, [this, dialog, run](int answer) {
            dialog->deleteLater();
            // A no leaves the checking text in place: nothing else has happened.
            if (answer != QDialog::Accepted) return UpdateDone();
            UpdateDownload(run);
        });
        dialog->open();
    } catch (...) {
        UpdateFailed(std::current_exception());
    }
}

void MainWindow::UpdateDownload(const std::shared_ptr<UpdateRun>& run) {
    const std::string version = run->release.version;
    Status("Качаю обновление " + version + "…");
    try {
        // The installer is started from the download's own thread. The shutdown is posted from there to
        // the application, which outlives this window, and it calls a copy of Quit, so the callback never
        // touches the window itself.
        auto started = [quit = Quit] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [quit] { quit(0); }, Qt::QueuedConnection);
        };
        ui::Await(this, HmUpdate::DownloadAndLaunchAsync(run->release, started),
                  [this, version](ui::Outcome<std::optional<std::string>> outcome) {
                      if (outcome.Failed()) return UpdateFailed(outcome.error);
                      if (const std::optional<std::string>& failure = *outcome.value) {
                          HmLog::Write("обновление не удалось: " + *failure);
                          Status(*failure, false);
                      } else {
                          Status("Обновление " + version + " запущено — программа закрывается.", true);
                      }
                      UpdateDone();
                  });
    } catch (...) {
        UpdateFailed(std::current_exception());
    }
}

void MainWindow::UpdateFailed(const std::exception_ptr& error) {
    const std::string message = ui::MessageOf(error);
    HmLog::Write("ошибка обновления: " + message);
    Status("Ошибка обновления: " + message, false);
    UpdateDone();
}

void MainWindow::UpdateDone() {
    BtnUpdate->setEnabled(true);
    updateFocus_.Return();
}

}  // namespace hm
