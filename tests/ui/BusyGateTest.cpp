// The busy gate and the window's background steps: the gate opens with the last copy of its token,
// whatever road a command ends by, also when its continuation throws.
#include <gtest/gtest.h>

#include <QObject>

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "WindowFixture.h"
#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "support/TempDir.h"
#include "ui/commands/Async.h"
#include "ui/commands/BusyGate.h"
#include "ui/commands/Command.h"
#include "ui/commands/Steps.h"

namespace hm::test {
namespace {

// A command's object as the background steps see it: what escaped a continuation lands here.
class Escapes : public QObject, public ui::EscapeSink {
public:
    void Escaped(const std::exception_ptr& error) noexcept override { seen.push_back(ui::MessageOf(error)); }
    std::vector<std::string> seen;
};

using Work = ui::BusyGate::Work;

TEST(BusyGateTest, TheLastCopyOfTheTokenOpensTheGateAndOneSignalTellsEachChange) {
    ui::BusyGate gate;
    std::vector<bool> busy;  // the flag as each signal found it
    QObject::connect(&gate, &ui::BusyGate::Changed, [&] { busy.push_back(gate.IsBusy()); });
    ui::BusyGate::Token first = gate.TryTake(Work::Find);
    ASSERT_TRUE(first);
    EXPECT_TRUE(gate.IsBusy());
    EXPECT_FALSE(gate.TryTake(Work::Add));  // a second command is refused and changes nothing

    ui::BusyGate::Token copy = first;
    first = {};
    EXPECT_TRUE(gate.IsBusy());
    copy = {};
    EXPECT_FALSE(gate.IsBusy());
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));

    // Open again for the next command; a token that outlives its gate opens nothing.
    ui::BusyGate::Token late;
    {
        ui::BusyGate gone;
        late = gone.TryTake(Work::Find);
        ASSERT_TRUE(late);
    }
    late = {};
    EXPECT_TRUE(gate.TryTake(Work::Find));
}

// The update runs beside the long commands, one run at a time itself; the gate says which long command
// runs, for the controls that only that one switches off.
TEST(BusyGateTest, AnUpdateRunsBesideALongCommandAndEachWorkIsRefusedOnlyByItsOwnKind) {
    ui::BusyGate gate;
    ui::BusyGate::Token update = gate.TryTake(Work::Update);
    ASSERT_TRUE(update);
    EXPECT_FALSE(gate.IsBusy());
    EXPECT_FALSE(gate.TryTake(Work::Update));

    ui::BusyGate::Token collect = gate.TryTake(Work::Collect);
    ASSERT_TRUE(collect);
    EXPECT_EQ(gate.Running(), Work::Collect);
    EXPECT_FALSE(gate.TryTake(Work::CabinetsChange));
    update = {};
    EXPECT_FALSE(gate.Updating());
    EXPECT_EQ(gate.Running(), Work::Collect);
    collect = {};
    EXPECT_EQ(gate.Running(), std::nullopt);
    EXPECT_TRUE(gate.TryTake(Work::CabinetsChange));
}

TEST(BusyGateTest, AStepThatEndsOrThrowsOpensTheGateAndAnEscapeIsHandedToItsContext) {
    const struct {
        const char* name;
        bool throws;
    } cases[] = {{"ends", false}, {"throws", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::BusyGate gate;
        Escapes context;
        bool ran = false;
        ui::RunThen(
            &context, [] { return 7; },
            [&, token = gate.TryTake(Work::Find), throws = c.throws](ui::Outcome<int> outcome) {
                ran = true;
                EXPECT_EQ(outcome.value, 7);
                if (throws) throw std::runtime_error("сломалось");
            });
        EXPECT_TRUE(gate.IsBusy());
        ASSERT_TRUE(WaitUntil([&] { return ran; }));
        // No later turn is needed: the step's captures go as it returns.
        EXPECT_FALSE(gate.IsBusy());
        EXPECT_EQ(context.seen,
                  c.throws ? std::vector<std::string>{"сломалось"} : std::vector<std::string>{});
    }
}

// A run's steps go in order, on the UI thread and in the background; a step may run once more or end the
// run, and a failure of any step takes the run's one failure road and skips the rest. Whichever way the
// run ends, its token goes with it.
TEST(BusyGateTest, AStepsRunGoesInOrderAndEndsByItsLastStepItsEndOrItsFailureRoad) {
    struct Run {
        ui::BusyGate::Token busy;
        std::vector<std::string> done;
        int rounds = 0;
    };
    const struct {
        const char* name;
        const char* fails;  // the step that throws, if one does
        bool ends;          // the third step ends the run
        std::vector<std::string> done;
    } cases[] = {
        {"all", nullptr, false, {"now", "later", "later", "later", "background", "after", "last"}},
        {"ended", nullptr, true, {"now", "later", "later", "later"}},
        {"a background step fails", "background", false, {"now", "later", "later", "later", "failed"}},
        {"a step on the UI thread fails", "later", false, {"now", "later", "failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::BusyGate gate;
        Escapes context;
        auto run = std::make_shared<Run>();
        run->busy = gate.TryTake(Work::Find);
        const std::weak_ptr<Run> watched = run;
        std::vector<std::string> done;
        const std::string fails = c.fails ? c.fails : "";
        const auto step = [&done, fails](const char* name) {
            done.push_back(name);
            if (fails == name) throw std::runtime_error(name);
        };
        ui::Steps<Run>(&context, {}, std::move(run),
                       [&done](Run&, const std::exception_ptr&) { done.push_back("failed"); })
            .Then([&](Run&) { step("now"); })
            .Later([&, ends = c.ends](Run& r) {
                step("later");
                if (++r.rounds < 3) return ui::Next::Again;
                return ends ? ui::Next::End : ui::Next::Step;
            })
            .Background(
                [fails](Run&) {
                    if (fails == "background") throw std::runtime_error("background");
                },
                [&](Run&) {
                    step("background");
                    step("after");
                })
            .Background([](Run&) {})
            .Then([&](Run&) { step("last"); })
            .Start();
        EXPECT_TRUE(gate.IsBusy());
        ASSERT_TRUE(WaitUntil([&] { return watched.expired(); }));
        EXPECT_FALSE(gate.IsBusy());
        EXPECT_EQ(done, c.done);
        EXPECT_TRUE(context.seen.empty());
    }
}

// A command that goes while one of its background steps runs leaves its run to be let go on the UI
// thread, where what the run holds (the busy token, a plan freed by slices) belongs.
TEST(BusyGateTest, ARunWhoseCommandWentDuringAStepGoesOnTheUiThread) {
    struct Run {
        ui::BusyGate::Token busy;
        std::thread::id* endedOn = nullptr;
        ~Run() { *endedOn = std::this_thread::get_id(); }
    };
    ui::BusyGate gate;
    std::thread::id endedOn;
    auto run = std::make_shared<Run>();
    run->busy = gate.TryTake(Work::Find);
    run->endedOn = &endedOn;
    const std::weak_ptr<Run> watched = run;
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    auto context = std::make_unique<Escapes>();
    ui::Steps<Run>(context.get(), {}, std::move(run), [](Run&, const std::exception_ptr&) {})
        .Background([&started, released](Run&) {
            started.set_value();
            released.wait();
        })
        .Start();
    started.get_future().wait();
    context.reset();
    release.set_value();
    ASSERT_TRUE(WaitUntil([&] { return watched.expired(); }));
    EXPECT_EQ(endedOn, std::this_thread::get_id());
}

// A command whose continuation throws what it was never written to catch.
class Throwing : public ui::Command {
public:
    Throwing(ui::CabinetSession& session, ui::BusyGate& gate, ui::StatusSink status, QWidget* window)
        : Command(session, gate, std::move(status), window, "проверки", "Проверка") {}

    void Start() {
        ui::RunThen(
            this, [] {},
            [token = gate_.TryTake(Work::Find)](ui::Outcome<std::monostate>) -> void {
                throw std::runtime_error("сломалось");
            });
    }
};

TEST_F(WindowTest, AFailureThatEscapesACommandIsReportedAndLeavesTheWindowFree) {
    OpenWindow();
    auto* command = new Throwing(
        Session(), *window->findChild<ui::BusyGate*>("BusyGate"),
        [this](std::string text, std::optional<bool> ok) { window->Status(text, ok); }, window.get());
    command->Start();
    EXPECT_TRUE(window->IsBusy());
    ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }));
    Settle();
    EXPECT_EQ(StatusText(), "Ошибка проверки: сломалось");
    EXPECT_EQ(StatusColor(), kError);
    EXPECT_NE(ReadFile(HmLog::Path()).find("ошибка проверки: сломалось"), std::string::npos);
    const auto queue = HmTelemetry::Queue();
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.back().text, "ошибка проверки: сломалось");
    EXPECT_EQ(queue.back().stage, "Проверка");
}

}  // namespace
}  // namespace hm::test
