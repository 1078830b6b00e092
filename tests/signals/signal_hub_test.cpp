// The signal hub in child processes: each case sets the dispositions a process may start with,
// registers steps that mark a pipe, sends itself a signal, and is judged by the marks and by
// how the process ended.
#include "host/signals/signal_hub.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

using host::signals::Action;
using host::signals::Registration;
using host::signals::Step;

// The write end of the pipe in the child.
int marks_fd = -1;

template <char Mark>
void mark(int) {
    const char bytes[] = {Mark};
    [[maybe_unused]] const ssize_t written = ::write(marks_fd, bytes, 1);
}

// A handler of the program's own, installed before the hub took the signal; it returns.
extern "C" void program_handler(int) {
    mark<'P'>(0);
}

enum class Start : std::uint8_t { default_action, ignored, own_handler };

struct Registered {
    Step step;
    int signal_number;
    Action action;
};

struct Ending {
    bool by_signal;  // else exited with status 0
    int signal_number;
};
constexpr Ending went_on{false, 0};
constexpr Ending ended_by(int signal_number) {
    return {true, signal_number};
}

struct Case {
    const char* name;
    int signal_number;
    Start start;
    // In the order they are registered.
    std::vector<Registered> steps;
    bool released_before_signal;
    std::string marks;
    Ending ending;
};

void start_with(int signal_number, Start start) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = start == Start::ignored       ? SIG_IGN
                        : start == Start::own_handler ? program_handler
                                                      : SIG_DFL;
    ::sigaction(signal_number, &action, nullptr);
}

using namespace std::chrono_literals;
using testsupport::ChildProcess;

constexpr auto patience = 20s;

struct Outcome {
    std::string marks;
    // Nothing when the child could not be started or did not end in time.
    std::optional<testsupport::ExitStatus> status;
    std::string failure;
};

// Reads the marks until the child closes the pipe, then waits for it; bounded both.
Outcome collect(ChildProcess& child, base::UniqueFd marks) {
    Outcome outcome;
    bool closed = false;
    std::tie(outcome.marks, closed) = testsupport::read_until_end(marks.get(), patience);
    outcome.status = child.wait_for(patience);
    if (!closed || !outcome.status) outcome.failure = "the child did not end";
    return outcome;
}

// The marks' write end in the child; no core file for a crash signal's end.
void mark_into(testsupport::Pipe& marks) {
    marks.read.reset();
    marks_fd = marks.write.get();
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
}

// Runs `body` in a child process whose marks go to a pipe.
Outcome in_child(const std::function<void()>& body) {
    auto marks = testsupport::open_pipe();
    if (!marks) return {{}, std::nullopt, marks.error()};
    auto child = ChildProcess::fork_running([&] {
        mark_into(*marks);
        body();
    });
    if (!child) return {{}, std::nullopt, child.error()};
    marks->write.reset();
    return collect(*child, std::move(marks->read));
}

void expect_ending(const Outcome& outcome, Ending ending, const std::string& name) {
    ASSERT_TRUE(outcome.status) << name << ": " << outcome.failure;
    if (ending.by_signal) {
        ASSERT_TRUE(outcome.status->signaled()) << name << ": " << outcome.status->raw();
        EXPECT_EQ(outcome.status->signal(), ending.signal_number) << name;
    } else {
        ASSERT_TRUE(outcome.status->exited()) << name << ": " << outcome.status->raw();
        EXPECT_EQ(outcome.status->exit_code(), 0) << name;
    }
}

TEST(SignalHub, RunsTheStepsInTheirOrderThenLetsTheSignalTakeItsCourse) {
    const std::vector<Registered> every_step_in_reverse = {
        {Step::remove_partial_files, SIGTERM, mark<'F'>},
        {Step::finish_writes, SIGTERM, mark<'W'>},
        {Step::restore_terminal, SIGTERM, mark<'T'>},
    };
    const Case cases[] = {
        {"steps in their order whatever the order of registering", SIGTERM, Start::default_action,
         every_step_in_reverse, false, "TWF", ended_by(SIGTERM)},
        {"the break takes SIGINT before the terminal and the writes",
         SIGINT,
         Start::default_action,
         {{Step::finish_writes, SIGINT, mark<'W'>},
          {Step::restore_terminal, SIGINT, mark<'T'>},
          {Step::take_as_break, SIGINT, mark<'B'>}},
         false,
         "B",
         went_on},
        {"without the break SIGINT ends the process",
         SIGINT,
         Start::default_action,
         {{Step::finish_writes, SIGINT, mark<'W'>}, {Step::restore_terminal, SIGINT, mark<'T'>}},
         false,
         "TW",
         ended_by(SIGINT)},
        {"SIGINT ignored from the start stays ignored, the break too",
         SIGINT,
         Start::ignored,
         {{Step::take_as_break, SIGINT, mark<'B'>}, {Step::restore_terminal, SIGINT, mark<'T'>}},
         false,
         "",
         went_on},
        {"SIGHUP ignored from the start (nohup) stays ignored",
         SIGHUP,
         Start::ignored,
         {{Step::restore_terminal, SIGHUP, mark<'T'>}, {Step::finish_writes, SIGHUP, mark<'W'>}},
         false,
         "",
         went_on},
        {"the program's own handler runs after the steps",
         SIGTERM,
         Start::own_handler,
         {{Step::restore_terminal, SIGTERM, mark<'T'>}},
         false,
         "TP",
         went_on},
        {"the last step gone, the default action is back", SIGTERM, Start::default_action,
         every_step_in_reverse, true, "", ended_by(SIGTERM)},
        {"the last step gone, the program's own handler is back",
         SIGTERM,
         Start::own_handler,
         {{Step::restore_terminal, SIGTERM, mark<'T'>}},
         true,
         "P",
         went_on},
        {"a step for another signal does not run",
         SIGHUP,
         Start::default_action,
         {{Step::restore_terminal, SIGTERM, mark<'T'>}, {Step::finish_writes, SIGHUP, mark<'W'>}},
         false,
         "W",
         ended_by(SIGHUP)},
        {"a second registration of a step does not take it",
         SIGTERM,
         Start::default_action,
         {{Step::restore_terminal, SIGTERM, mark<'T'>},
          {Step::restore_terminal, SIGTERM, mark<'X'>}},
         false,
         "T",
         ended_by(SIGTERM)},
        {"a crash signal ends the process after the terminal's step",
         SIGABRT,
         Start::default_action,
         {{Step::restore_terminal, SIGABRT, mark<'T'>}},
         false,
         "T",
         ended_by(SIGABRT)},
        {"SIGQUIT likewise",
         SIGQUIT,
         Start::default_action,
         {{Step::restore_terminal, SIGQUIT, mark<'T'>}},
         false,
         "T",
         ended_by(SIGQUIT)},
        {"a resize goes on",
         SIGWINCH,
         Start::default_action,
         {{Step::restore_terminal, SIGWINCH, mark<'R'>}},
         false,
         "R",
         went_on},
    };
    for (const Case& c : cases) {
        const Outcome outcome = in_child([&c] {
            start_with(c.signal_number, c.start);
            std::vector<Registration> registrations;
            for (const Registered& step : c.steps) {
                const host::signals::Reaction reaction{step.signal_number, step.action};
                registrations.emplace_back(step.step, std::span(&reaction, 1));
            }
            if (c.released_before_signal) registrations.clear();
            ::raise(c.signal_number);
        });
        EXPECT_EQ(outcome.marks, c.marks) << c.name;
        expect_ending(outcome, c.ending, c.name);
    }
}

TEST(SignalHub, EndsAsBySighupWhenItIsIgnoredRunningItsStepsButNotTheBreak) {
    const Outcome outcome = in_child([] {
        start_with(SIGHUP, Start::ignored);
        const host::signals::Reaction steps[] = {{SIGHUP, mark<'T'>}};
        const host::signals::Reaction writes[] = {{SIGHUP, mark<'W'>}};
        const host::signals::Reaction interrupt[] = {{SIGINT, mark<'B'>}};
        const Registration terminal(Step::restore_terminal, steps);
        const Registration fence(Step::finish_writes, writes);
        const Registration break_step(Step::take_as_break, interrupt);
        host::signals::end_as_if_by(SIGHUP);
    });
    EXPECT_EQ(outcome.marks, "TW");
    expect_ending(outcome, ended_by(SIGHUP), "end as if by SIGHUP");
}

// A stop: the steps of SIGTSTP, the process stopped until SIGCONT, then the steps of SIGCONT,
// once from the hub after the stop and once from the continue itself.
TEST(SignalHub, StopsTheProcessAfterTheStopStepsAndRunsTheContinueStepsAfter) {
    auto marks = testsupport::open_pipe();
    ASSERT_TRUE(marks) << marks.error();
    auto child = ChildProcess::fork_running([&] {
        mark_into(*marks);
        // A group of its own with its parent outside: not orphaned, so the stop is not
        // discarded.
        ::setpgid(0, 0);
        const host::signals::Reaction steps[] = {{SIGTSTP, mark<'S'>}, {SIGCONT, mark<'C'>}};
        const Registration terminal(Step::restore_terminal, steps);
        ::raise(SIGTSTP);
    });
    ASSERT_TRUE(child) << child.error();
    marks->write.reset();
    ASSERT_EQ(child->wait_for_stop(patience), SIGTSTP);
    // Stopped, the child has written all it writes before the stop.
    EXPECT_EQ(testsupport::read_until_end(marks->read.get(), 0ms).first, "S");
    ASSERT_TRUE(child->signal(SIGCONT));
    const Outcome outcome = collect(*child, std::move(marks->read));
    EXPECT_EQ(outcome.marks, "CC");
    expect_ending(outcome, went_on, "continued");
}

TEST(SignalHub, AStopIgnoredFromTheStartDoesNotStop) {
    const Outcome outcome = in_child([] {
        start_with(SIGTSTP, Start::ignored);
        const host::signals::Reaction steps[] = {{SIGTSTP, mark<'S'>}};
        const Registration terminal(Step::restore_terminal, steps);
        ::raise(SIGTSTP);
    });
    EXPECT_EQ(outcome.marks, "");
    expect_ending(outcome, went_on, "stop ignored");
}

}  // namespace
