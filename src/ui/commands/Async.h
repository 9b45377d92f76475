#pragma once
// Background work for the window: a step runs on the thread pool and its outcome comes back to the UI
// thread, to the object that asked for it. When that object is gone by then, nothing is called.
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace hm::ui {

// A background step's value, or the failure it ended with. The failure travels as it was thrown, so
// the user sees the original message and not a wrapper of the toolkit's.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    bool Failed() const noexcept { return error != nullptr; }
};

// The threads of the window's background steps. Many of those steps only wait on the network, so they
// get a pool of their own rather than the toolkit's: they must never hold back real work there. The
// program never waits for this pool: a command still running when the window closes is neither awaited
// nor cancelled.
QThreadPool& BackgroundPool();

// One thread that writes the window's saved results in the order they were taken, off the UI thread.
QThreadPool& SavePool();

// A context that can tell the user of a failure its continuation let escape (a command's object). Every
// other context's escaped failures reach the platform's debug output only.
class EscapeSink {
public:
    virtual void Escaped(const std::exception_ptr& error) noexcept = 0;

protected:
    ~EscapeSink() = default;
};

// Writes a failure that escaped a continuation to the platform's debug output and hands it to the
// context when that is an EscapeSink.
void ReportEscaped(QObject* context, const std::exception_ptr& error) noexcept;

// The message of a failure as the status bar shows it.
std::string MessageOf(const std::exception_ptr& error);

// Runs work() on the pool; done(Outcome) runs on context's thread afterwards. The watcher that brings
// the outcome back is a child of context, so when context is deleted first, the outcome is dropped.
// done is destroyed as soon as it returns or throws, and with it what it holds (a busy token): a step
// that starts no next one ends its command there and then.
template <class Work, class Done>
void RunThen(QThreadPool& pool, QObject* context, Work work, Done done) {
    using Raw = std::invoke_result_t<Work&>;
    using T = std::conditional_t<std::is_void_v<Raw>, std::monostate, Raw>;
    auto* watcher = new QFutureWatcher<Outcome<T>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [context, watcher, done = std::move(done)]() mutable {
                         // Taken, not copied: the value may be every card of the cabinet.
                         Outcome<T> outcome = watcher->future().takeResult();
                         watcher->deleteLater();
                         Done step = std::move(done);
                         try {
                             step(std::move(outcome));
                         } catch (...) {
                             // A continuation catches what its command can report; anything else must not end
                             // the program, nor leave the command's gate closed.
                             ReportEscaped(context, std::current_exception());
                         }
                     });
    watcher->setFuture(QtConcurrent::run(&pool, [work = std::move(work)]() mutable {
        Outcome<T> outcome;
        try {
            if constexpr (std::is_void_v<Raw>) {
                work();
                outcome.value.emplace();
            } else {
                outcome.value.emplace(work());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }));
}

template <class Work, class Done>
void RunThen(QObject* context, Work work, Done done) {
    RunThen(BackgroundPool(), context, std::move(work), std::move(done));
}

}  // namespace hm::ui
