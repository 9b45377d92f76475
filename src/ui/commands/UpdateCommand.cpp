#include "ui/commands/UpdateCommand.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "reporting/HmUpdate.h"
#include "ui/commands/Async.h"
#include "ui/dialogs/ConfirmDialog.h"
#include "ui/window/ShownText.h"

namespace hm::ui {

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

struct UpdateCommand::Run {
    BusyGate::Token running;
    HmReleaseInfo release;
};

void UpdateCommand::ExitApplication(int code) {
    QCoreApplication::exit(code);
}

UpdateCommand::UpdateCommand(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window)
    : Command(session, gate, std::move(status), window, "обновления", "Обновить") {}

void UpdateCommand::BtnUpdate_Click() {
    // A running Find, Add or Collect keeps its status text; the update can be asked for once it ends.
    if (gate_.IsBusy()) return;
    // Only this button waits: the other commands stay usable during a check or a download, and a
    // second update run cannot start on top of this one.
    auto run = std::make_shared<Run>();
    run->running = gate_.TryTake(BusyGate::Work::Update);
    if (!run->running) return;
    Status("Проверяю обновления… Сейчас установлена версия " + Current() + ".");
    try {
        RunThen(
            this, [] { return HmUpdate::Check(kCheckTimeoutSeconds); },
            [this, run](Outcome<std::optional<HmReleaseInfo>> checked) {
                if (checked.Failed()) return Failed(checked.error);
                if (!*checked.value) {
                    // The check cannot tell an unreachable server from an up-to-date program.
                    Status("Обновлений нет: у вас последняя версия " + Current() + ".", true);
                    HmTelemetry::Capture("summary", "Обновление: новее " + Current() + " нет", "update",
                                         "Обновить");
                    return;
                }
                run->release = std::move(**checked.value);
                Ask(run);
            });
    } catch (...) {
        Failed(std::current_exception());
    }
}

void UpdateCommand::Ask(const std::shared_ptr<Run>& run) {
    try {
        HmLog::Write("обновление: доступна версия " + run->release.version + " (сейчас " + Current() + ")");
        auto* dialog = new ConfirmDialog(window_, ShownText(OfferText(run->release)),
                                         QStringLiteral("Обновление программы"), QStringLiteral("Обновить"));
        connect(dialog, &QDialog::finished, this, [this, dialog, run](int answer) mutable {
            dialog->deleteLater();
            // The run ends with this answer unless the download takes it on: the dialog's own deletion
            // comes later.
            const std::shared_ptr<Run> answered = std::move(run);
            // A no leaves the checking text in place: nothing else has happened.
            if (answer != QDialog::Accepted) return;
            Download(answered);
        });
        dialog->open();
    } catch (...) {
        Failed(std::current_exception());
    }
}

void UpdateCommand::Download(const std::shared_ptr<Run>& run) {
    const std::string version = run->release.version;
    Status("Качаю обновление " + version + "…");
    try {
        // The installer is started from the download's own thread. The shutdown is posted from there to
        // the application, which outlives this command, and it calls a copy of Quit, so the callback never
        // touches the command itself.
        auto started = [quit = Quit] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [quit] { quit(0); }, Qt::QueuedConnection);
        };
        RunThen(
            this, [release = run->release, started] { return HmUpdate::DownloadAndLaunch(release, started); },
            [this, run, version](Outcome<std::optional<std::string>> outcome) {
                if (outcome.Failed()) return Failed(outcome.error);
                if (const std::optional<std::string>& failure = *outcome.value) {
                    HmLog::Write("обновление не удалось: " + *failure);
                    Status(*failure, false);
                } else {
                    Status("Обновление " + version + " запущено — программа закрывается.", true);
                }
            });
    } catch (...) {
        Failed(std::current_exception());
    }
}

void UpdateCommand::Failed(const std::exception_ptr& error) {
    const std::string message = MessageOf(error);
    HmLog::Write("ошибка обновления: " + message);
    Status("Ошибка обновления: " + message, false);
}

}  // namespace hm::ui
