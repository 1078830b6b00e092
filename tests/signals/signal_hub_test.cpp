// The signal hub in child processes: each case sets the dispositions a process may start with,
// registers steps that mark a pipe, sends itself a signal, and is judged by the marks and by
// how the process ended.
#include "host/signals/signal_hub.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

struct Outcome {
    std::string marks;
    int status = 0;
};

// Reads the marks until the child closes the pipe (bounded), then waits for it.
Outcome collect(pid_t child, int marks_read_fd) {
    Outcome outcome;
    for (;;) {
        pollfd ready{marks_read_fd, POLLIN, 0};
        if (::poll(&ready, 1, 20'000) <= 0) break;
        char buffer[64];
        const ssize_t got = ::read(marks_read_fd, buffer, sizeof buffer);
        if (got <= 0) break;
        outcome.marks.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(marks_read_fd);
    ::waitpid(child, &outcome.status, 0);
    return outcome;
}

// Runs `body` in a child process whose marks go to a pipe; `body` must not return.
template <typename Body>
Outcome in_child(Body body) {
    std::array<int, 2> pipe_fds{};
    if (::pipe(pipe_fds.data()) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        marks_fd = pipe_fds[1];
        // A crash signal's end writes no core file.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        body();
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    return collect(child, pipe_fds[0]);
}

void expect_ending(const Outcome& outcome, Ending ending, const std::string& name) {
    if (ending.by_signal) {
        ASSERT_TRUE(WIFSIGNALED(outcome.status)) << name << ": " << outcome.status;
        EXPECT_EQ(WTERMSIG(outcome.status), ending.signal_number) << name;
    } else {
        ASSERT_TRUE(WIFEXITED(outcome.status)) << name << ": " << outcome.status;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 0) << name;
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
    std::array<int, 2> pipe_fds{};
    ASSERT_EQ(::pipe(pipe_fds.data()), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        marks_fd = pipe_fds[1];
        // A group of its own with its parent outside: not orphaned, so the stop is not
        // discarded.
        ::setpgid(0, 0);
        const host::signals::Reaction steps[] = {{SIGTSTP, mark<'S'>}, {SIGCONT, mark<'C'>}};
        const Registration terminal(Step::restore_terminal, steps);
        ::raise(SIGTSTP);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
    char stopped_mark = 0;
    EXPECT_EQ(::read(pipe_fds[0], &stopped_mark, 1), 1);
    EXPECT_EQ(stopped_mark, 'S');
    ::kill(child, SIGCONT);
    const Outcome outcome = collect(child, pipe_fds[0]);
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
