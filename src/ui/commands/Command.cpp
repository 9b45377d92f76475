#include "ui/commands/Command.h"

#include <QWidget>

#include <mutex>
#include <utility>

#include "platform/Platform.h"
#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "storage/HmStore.h"
#include "ui/commands/CabinetSession.h"

namespace hm::ui {

struct Command::LastStatus {
    std::mutex mu;
    std::string text;
    std::optional<bool> ok;
};

StatusSink Command::Remembering(StatusSink status, std::shared_ptr<LastStatus> shown) {
    return [status = std::move(status), shown = std::move(shown)](std::string text, std::optional<bool> ok) {
        // Posted under the lock, as a retry's word is: texts from two threads reach the window in the
        // order in which they were remembered.
        const std::lock_guard lock(shown->mu);
        shown->text = text;
        shown->ok = ok;
        status(std::move(text), ok);
    };
}

Command::Command(CabinetSession& session, BusyGate& gate, StatusSink status, QWidget* window,
                 std::string what, const char* stage)
    : QObject(window),
      session_(session),
      gate_(gate),
      window_(window),
      plain_(std::move(status)),
      shown_(std::make_shared<LastStatus>()),
      status_(Remembering(plain_, shown_)),
      what_(std::move(what)),
      stage_(stage) {}

WbApi::RetryObserver Command::RetriesToStatus() const {
    // The plain sink: the word about an attempt is never the text that the next one follows.
    return [status = plain_, shown = shown_](const WbApi::RetryNotice& notice) {
        const std::lock_guard lock(shown->mu);
        if (notice.answered) return status(shown->text, shown->ok);
        // Still under way: the colour stays neutral whatever the text before it was.
        status(shown->text + " — " + notice.cause + ", попытка " + std::to_string(notice.attempt) + " из " +
                   std::to_string(notice.of) + "…",
               std::nullopt);
    };
}

std::string Command::LockedTokenText(const HmCabinet& cabinet) {
    const std::string quoted = "Кабинет «" + cabinet.Name + "»";
    // «Правка» cannot help while the key file itself is damaged: the user is told that first.
    if (const auto problem = Platform::TokenKeyProblem(HmStore::KeyDir()))
        return quoted + ": токен не читается — " + *problem + ".";
    return quoted + ": токен не читается на этом компьютере. Введите его заново через «Правка».";
}

void Command::Status(std::string text, std::optional<bool> ok) const {
    status_(std::move(text), ok);
}

void Command::CommandFailed(const std::exception_ptr& error, const std::string& more) const {
    const std::string message = MessageOf(error);
    HmTelemetry::Error("ошибка " + what_ + ": " + message, "exception", stage_);
    Status("Ошибка " + what_ + ": " + message + more, false);
}

bool Command::RefuseLockedToken() const {
    const std::optional<HmCabinet>& cabinet = session_.CurrentCabinet();
    if (!cabinet || !cabinet->TokenLocked()) return false;
    // An empty token would only earn the marketplace's "wrong token" answer; nothing is sent.
    Status(LockedTokenText(*cabinet), false);
    return true;
}

void Command::Escaped(const std::exception_ptr& error) noexcept {
    try {
        HmLog::Write("ошибка " + what_ + ": " + MessageOf(error));
        CommandFailed(error);
    } catch (...) {
    }
}

}  // namespace hm::ui
