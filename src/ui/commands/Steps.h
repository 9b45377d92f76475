#pragma once
// A command's run as one list of steps, run one after another and read top to bottom as the command
// goes: each on the UI thread (in the same turn as the step before it, or in a later one, so the window
// answers in between) or in the background, one pool thread per step, with what the UI thread does with
// its outcome. A step ends by saying what comes next: the step after it, itself once more, or the run's
// end. A failure of any step ends the run through the run's one failure road. The run, and the busy
// token it holds, goes as its last step ends.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "marketplace/RetryScope.h"
#include "ui/commands/Async.h"

namespace hm::ui {

enum class Next { Step, Again, End };

template <class Run>
class Steps {
public:
    using Failure = std::function<void(Run&, const std::exception_ptr&)>;

    // context: the command, whose deletion drops the steps still to come; retries: its retry observer,
    // for every background step's thread.
    Steps(QObject* context, WbApi::RetryObserver retries, std::shared_ptr<Run> run, Failure failed)
        : state_(std::make_shared<State>()) {
        state_->context = context;
        state_->retries = std::move(retries);
        state_->run = std::move(run);
        state_->failed = std::move(failed);
    }

    // step(Run&), returning nothing (the next step follows) or a Next.
    template <class Step>
    Steps& Then(Step step) {
        return Add(Kind::Now, {}, std::move(step));
    }
    template <class Step>
    Steps& Later(Step step) {
        return Add(Kind::Later, {}, std::move(step));
    }
    // work(Run&) on the pool, then step(Run&) on the UI thread. Again starts the work once more.
    template <class Work, class Step>
    Steps& Background(Work work, Step step) {
        return Add(Kind::Background, std::move(work), std::move(step));
    }
    template <class Work>
    Steps& Background(Work work) {
        return Add(Kind::Background, std::move(work), [](Run&) {});
    }

    void Start() { State::Go(state_, 0); }

private:
    enum class Kind { Now, Later, Background };
    struct Element {
        Kind kind;
        std::function<void(Run&)> work;
        std::function<Next(Run&)> step;
    };

    struct State {
        QObject* context = nullptr;
        WbApi::RetryObserver retries;
        std::shared_ptr<Run> run;
        Failure failed;
        std::vector<Element> elements;

        static void Go(const std::shared_ptr<State>& self, std::size_t i) {
            if (i >= self->elements.size()) return self->End();
            switch (self->elements[i].kind) {
                case Kind::Now:
                    return Do(self, i);
                case Kind::Later:
                    QMetaObject::invokeMethod(
                        self->context, [self, i] { Do(self, i); }, Qt::QueuedConnection);
                    return;
                case Kind::Background:
                    RunThen(
                        BackgroundPool(), self->context,
                        [hold = UiHold{self}, i] {
                            const std::shared_ptr<State>& state = hold.state;
                            const WbApi::RetryScope scope(state->retries);
                            state->elements[i].work(*state->run);
                        },
                        [self, i](Outcome<std::monostate> done) {
                            if (done.Failed()) return self->Fail(done.error);
                            Do(self, i);
                        });
                    return;
            }
        }

        static void Do(const std::shared_ptr<State>& self, std::size_t i) {
            Next next = Next::End;
            try {
                next = self->elements[i].step(*self->run);
            } catch (...) {
                return self->Fail(std::current_exception());
            }
            switch (next) {
                case Next::Step:
                    return Go(self, i + 1);
                case Next::Again:
                    return Go(self, i);
                case Next::End:
                    return self->End();
            }
        }

        void Fail(const std::exception_ptr& error) {
            try {
                failed(*run, error);
            } catch (...) {
                // The failure road itself must not leave the run, and its token, behind.
                ReportEscaped(context, std::current_exception());
            }
            End();
        }

        void End() { run.reset(); }
    };

    // A background step's hold on the run's state, let go on the UI thread wherever its copies end: the
    // run is the UI thread's (its busy token, a plan freed by slices), also when the command went while
    // the step ran and the step's thread holds the last copy.
    struct UiHold {
        std::shared_ptr<State> state;

        explicit UiHold(std::shared_ptr<State> held) : state(std::move(held)) {}
        UiHold(const UiHold&) = default;
        UiHold(UiHold&&) noexcept = default;
        UiHold& operator=(const UiHold&) = delete;
        UiHold& operator=(UiHold&&) = delete;
        ~UiHold() {
            if (!state) return;
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app, [kept = std::move(state)] {}, Qt::QueuedConnection);
        }
    };

    template <class Step>
    static std::function<Next(Run&)> StepOf(Step step) {
        return [step = std::move(step)](Run& run) mutable -> Next {
            if constexpr (std::is_void_v<std::invoke_result_t<Step&, Run&>>) {
                step(run);
                return Next::Step;
            } else {
                return step(run);
            }
        };
    }

    template <class Step>
    Steps& Add(Kind kind, std::function<void(Run&)> work, Step step) {
        state_->elements.push_back({kind, std::move(work), StepOf(std::move(step))});
        return *this;
    }

    std::shared_ptr<State> state_;
};

}  // namespace hm::ui
