// The tests' child-process launcher: how a child ends is told as a shell tells it, each option
// reaches the program, a start that cannot happen is an error here, and no wait outlasts its
// limit or leaves the child behind.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildOptions;
using testsupport::ChildProcess;
using testsupport::Stream;

// Runs real commands and forked functions through testsupport::ChildProcess and compares what
// comes back. Plain shell cases go through run_shell, which folds a failed start, a timeout and
// the child's ending into one pair of text and code. Tests of start errors, stops, timing or
// streams other than a pipe hold the ChildProcess themselves. Waits that should be over early get
// `patience` as their limit, and those that should run out get 100 ms.
constexpr auto patience = 20s;

// The shell command's standard output and how it ended.
std::pair<std::string, int> run_shell(const std::string& command, ChildOptions options = {}) {
    // `options` is a copy, and its argv and output are overwritten here: a caller sets the other
    // fields only.
    options.argv = {"sh", "-c", command};
    options.output = Stream::pipe();
    auto child = ChildProcess::start(options);
    // The error takes the text's place, so a failed comparison prints why the start failed.
    if (!child) return {child.error(), -1};
    // Read before waiting: a child that fills the pipe blocks in its write and would not end while
    // nobody reads.
    auto [text, ended] = child->read_pipe(STDOUT_FILENO, patience);
    const auto status = child->wait_for(patience);
    // -1 stands for a timeout or an unknown end; it cannot be mistaken for an exit status (0 to
    // 255) or for 128 + a signal.
    return {text, ended && status ? status->shell_code() : -1};
}

TEST(ChildProcess, TellsHowTheChildEnded) {
    const std::pair<const char*, int> cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const auto& [command, code] : cases) EXPECT_EQ(run_shell(command).second, code) << command;
    // The signal ends the child inside the body, before the exit with status 0 that follows a body
    // that returns.
    auto killed = ChildProcess::fork_running([] { ::kill(::getpid(), SIGKILL); });
    ASSERT_TRUE(killed) << killed.error();
    const auto status = killed->wait_for(patience);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->signaled());
    EXPECT_EQ(status->signal(), SIGKILL);
    EXPECT_EQ(status->exit_code(), -1);
    // An end that could not be learnt is no success.
    const auto unknown = testsupport::ExitStatus::unknown();
    EXPECT_FALSE(unknown.exited() || unknown.signaled());
    EXPECT_EQ(unknown.shell_code(), -1);
}

TEST(ChildProcess, GivesTheProgramItsEnvironmentFolderAndStreams) {
    testsupport::TempDir dir;
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the child opens it.
    std::ofstream(dir.path("in")) << "typed";
    ::setenv("CHILD_PROCESS_TEST_GONE", "here", 1);
    ChildOptions options;
    options.environment = {"CHILD_PROCESS_TEST=set", "HOME=elsewhere"};
    // The variable was set in this process just above, so its absence in the child shows a
    // removal, not that it never existed.
    options.unset_environment = {"CHILD_PROCESS_TEST_GONE"};
    options.directory = dir.root().string();
    options.input = Stream::file(dir.path("in"));
    options.error = Stream::same_as_output();
    const auto [text, code] = run_shell(
        "printf '%s %s %s %s ' \"$CHILD_PROCESS_TEST\" \"$HOME\" \"${CHILD_PROCESS_TEST_GONE-}\" "
        "\"$(pwd -P)\"; cat; echo ' to error' >&2",
        options);
    ::unsetenv("CHILD_PROCESS_TEST_GONE");
    EXPECT_EQ(code, 0);
    // The two spaces after "elsewhere" enclose the removed variable's empty value. `pwd -P` prints
    // the path with symbolic links resolved, hence canonical().
    EXPECT_EQ(text, "set elsewhere  " + std::filesystem::canonical(dir.root()).string() +
                        " typed to error\n");

    ChildOptions to_file;
    to_file.output = Stream::file(dir.path("out"));
    to_file.error = Stream::null();
    // Of head's 3000 bytes the first 1000 fit; the write beyond them fails, and head, the last
    // command, gives the shell its status 1.
    to_file.file_size_limit = 1000;
    to_file.ignored_signals = {SIGHUP};
    // Were SIGHUP not ignored, the shell would end at its own kill, before head writes anything.
    to_file.argv = {"sh", "-c", "kill -HUP $$; head -c 3000 /dev/zero"};
    auto child = ChildProcess::start(to_file);
    ASSERT_TRUE(child) << child.error();
    const auto status = child->wait_for(patience);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exit_code(), 1) << "head's write past the limit fails";
    EXPECT_EQ(std::filesystem::file_size(dir.path("out")), 1000u);
}

TEST(ChildProcess, RunsAProgramAsAnotherUserWithThatUsersGroupAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may run a program as another user";
    ChildOptions options;
    options.user = ChildOptions::User{65534, 65534};
    // `id -G` lists every group, so a supplementary group left over from root would show beside
    // 65534.
    EXPECT_EQ(run_shell("id -u; id -g; id -G", options),
              (std::pair<std::string, int>{"65534\n65534\n65534\n", 0}));
}

TEST(ChildProcess, RunsAProgramOnAPseudoTerminalAsItsControllingTerminal) {
    auto terminal = testsupport::open_pseudo_terminal(winsize{24, 80, 0, 0});
    ASSERT_TRUE(terminal) << terminal.error();
    ChildOptions options;
    options.argv = {"sh", "-c", "stty size; test -t 0 && test -t 2 && echo on-terminal"};
    options.controlling_terminal = terminal->slave.get();
    auto child = ChildProcess::start(options);
    ASSERT_TRUE(child) << child.error();
    // The master reports its end only when no descriptor of the slave side is left open; with this
    // copy kept, the read below would last until its limit.
    terminal->slave.reset();
    const auto [shown, ended] = testsupport::read_until_end(terminal->master.get(), patience);
    EXPECT_TRUE(ended);
    // The terminal's output processing turns each "\n" into "\r\n".
    EXPECT_EQ(shown, "24 80\r\non-terminal\r\n");
    const auto status = child->wait_for(patience);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_code(), 0);
}

ChildOptions running(std::vector<std::string> argv) {
    ChildOptions options;
    options.argv = std::move(argv);
    return options;
}

TEST(ChildProcess, FindsProgramsOnThePathAsAShellDoes) {
    EXPECT_TRUE(testsupport::on_path("sh"));
    EXPECT_FALSE(testsupport::on_path("no-such-program-anywhere"));
    EXPECT_FALSE(testsupport::on_path("")) << "a folder is no program";
}

TEST(ChildProcess, AStartThatCannotHappenIsAnErrorHere) {
    ChildOptions to_missing_folder = running({"true"});
    to_missing_folder.output = Stream::file("/nonexistent/out");
    ChildOptions in_missing_folder = running({"true"});
    in_missing_folder.directory = "/nonexistent";
    const std::pair<ChildOptions, std::string> cases[] = {
        {running({"/nonexistent/program"}),
         "cannot run /nonexistent/program: No such file or directory"},
        {running({"no-such-program-anywhere"}),
         "cannot run no-such-program-anywhere: No such file or directory"},
        {to_missing_folder, "cannot open /nonexistent/out: No such file or directory"},
        {in_missing_folder,
         "cannot enter the folder /nonexistent for true: No such file or directory"},
        {running({}), "no program to run"},
    };
    for (const auto& [options, message] : cases) {
        auto child = ChildProcess::start(options);
        ASSERT_FALSE(child) << message;
        EXPECT_EQ(child.error(), message);
    }
}

TEST(ChildProcess, AWaitEndsAtItsLimitAndTheOwnerEndsTheChild) {
    // Declared outside the block, so that the number outlives the ChildProcess and can be probed
    // after its destructor.
    pid_t pid = 0;
    {
        auto child = ChildProcess::start(running({"sleep", "60"}));
        ASSERT_TRUE(child) << child.error();
        pid = child->pid();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(child->wait_for(100ms));
        EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
        EXPECT_TRUE(child->running());
        EXPECT_FALSE(child->try_wait());
    }
    // Signal 0 only asks whether the process exists. A killed child not yet reaped would still be
    // found, so ESRCH proves both steps.
    EXPECT_EQ(::kill(pid, 0), -1) << "killed and reaped";
    EXPECT_EQ(errno, ESRCH);

    auto stopped = ChildProcess::start(running({"sleep", "60"}));
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_TRUE(stopped->signal(SIGTERM));
    const auto status = stopped->wait_for(patience);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal(), SIGTERM);
    EXPECT_FALSE(stopped->signal(SIGTERM)) << "gone";
}

TEST(ChildProcess, SeesAStopAndOnlyAStop) {
    // After SIGCONT the body returns from raise, and the child exits with status 0, as checked
    // below.
    auto stops = ChildProcess::fork_running([] { ::raise(SIGSTOP); });
    ASSERT_TRUE(stops) << stops.error();
    EXPECT_EQ(stops->wait_for_stop(patience), SIGSTOP);
    EXPECT_FALSE(stops->wait_for(100ms)) << "a stopped child has not ended";
    EXPECT_FALSE(stops->wait_for_stop(100ms)) << "the stop was taken";
    EXPECT_TRUE(stops->signal(SIGCONT));
    const auto continued = stops->wait_for(patience);
    ASSERT_TRUE(continued);
    EXPECT_EQ(continued->shell_code(), 0);

    // A child that ends instead: the wait is over then, not at its limit.
    auto ends = ChildProcess::start(running({"sh", "-c", "exit 4"}));
    ASSERT_TRUE(ends) << ends.error();
    const auto started = std::chrono::steady_clock::now();
    // An empty result means either a timeout or an ended child; the time taken tells them apart.
    EXPECT_FALSE(ends->wait_for_stop(patience));
    EXPECT_LT(std::chrono::steady_clock::now() - started, patience);
    const auto ended = ends->wait_for(patience);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->exit_code(), 4);

    auto runs = ChildProcess::start(running({"sleep", "60"}));
    ASSERT_TRUE(runs) << runs.error();
    // The third case, neither stopped nor ended: the wait runs to its limit and the child goes on,
    // until `runs` is destroyed.
    EXPECT_FALSE(runs->wait_for_stop(100ms));
    EXPECT_TRUE(runs->running());
}

}  // namespace
