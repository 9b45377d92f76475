#pragma once
// What every command of the window is built with: the session it works on, the busy gate, the status
// sink (the commands' one report channel) and the window its dialogs open over. A failure that escapes
// one of its continuations is reported as its own failure, and the gate opens as the step's token goes.
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "marketplace/RetryScope.h"
#include "storage/HmCabinet.h"
#include "ui/commands/Async.h"
#include "ui/commands/BusyGate.h"
#include "ui/commands/Steps.h"

class QWidget;

namespace hm::ui {

class CabinetSession;

// Shows the text in the status bar, green for true, red for false, grey for none. From any thread, also
// after the window has gone (the text is then dropped).
using StatusSink = std::function<void(std::string text, std::optional<bool> ok)>;

class Command : public QObject, public EscapeSink {
    Q_OBJECT

public:
    // A cabinet whose stored token this account cannot open (another computer's or user's file, a lost
    // key) keeps it as it was stored, says so when chosen, and Find, Add and Collect refuse it.
    static std::string LockedTokenText(const HmCabinet& cabinet);

protected:
    // what names the command in its failure texts ("Ошибка <what>: …"), stage in telemetry.
    Command(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window, std::string what,
            const char* stage);

    void Status(std::string text, std::optional<bool> ok = std::nullopt) const;
    // The sink itself, for a background step.
    const StatusSink& StatusToAnyThread() const noexcept { return status_; }
    // Telemetry hears of the failure, the status bar says "Ошибка <what>: <message>" in red, followed by
    // `more` as it is (what the command adds for the user only).
    void CommandFailed(const std::exception_ptr& error, const std::string& more = {}) const;
    // The locked token's text in red when the current cabinet has one; true then.
    bool RefuseLockedToken() const;

    // The log hears of it as well, then as CommandFailed.
    void Escaped(const std::exception_ptr& error) noexcept override;

    // ui::RunThen, with the command's retry observer on the step's thread: a marketplace request that
    // is tried again shows its attempt after the status text of the moment (neutral), and that text
    // again once the request got through. A command's every background step runs under that observer,
    // through this one or through StepsOf below.
    template <class Work, class Done>
    void RunThen(QThreadPool& pool, QObject* context, Work work, Done done) const {
        ui::RunThen(
            pool, context,
            [retries = RetriesToStatus(), work = std::move(work)]() mutable {
                const WbApi::RetryScope scope(std::move(retries));
                return work();
            },
            std::move(done));
    }
    template <class Work, class Done>
    void RunThen(QObject* context, Work work, Done done) const {
        RunThen(BackgroundPool(), context, std::move(work), std::move(done));
    }
    WbApi::RetryObserver RetriesToStatus() const;
    // The command's run as one list of steps, its background steps under the command's retry observer;
    // failed(Run&, error) is the run's one failure road.
    template <class Run, class Failed>
    Steps<Run> StepsOf(std::shared_ptr<Run> run, Failed failed) {
        return Steps<Run>(this, RetriesToStatus(), std::move(run), std::move(failed));
    }

    CabinetSession& session_;
    BusyGate& gate_;
    QWidget* const window_;

private:
    // The last text the command showed, with its outcome, for the word about a request's attempts.
    struct LastStatus;
    // The sink, keeping what goes through it, from the UI thread and from background steps alike.
    static StatusSink Remembering(StatusSink status, std::shared_ptr<LastStatus> shown);

    StatusSink plain_;  // the window's sink as it came
    std::shared_ptr<LastStatus> shown_;
    StatusSink status_;
    const std::string what_;
    const char* const stage_;
};

}  // namespace hm::ui
