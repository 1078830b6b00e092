// The consoles under job control and a terminal that changes under them: a stop (SIGTSTP or
// Ctrl-Z) gives the user's screen and modes back and `fg` takes them again with the whole
// screen redrawn; a terminal that goes away ends the program even under nohup; a terminal
// smaller than 80 x 24 is asked to grow and is given its size back at the end.
#include "tests/terminal/probe_run.h"

namespace {

using namespace probe;

struct StopCase {
    const char* name;
    const char* kind;
    bool by_key;  // Ctrl-Z typed, else SIGTSTP sent to the job
};

const StopCase stop_cases[] = {
    {"TerminalSigtstp", "terminal", false},
    {"TerminalCtrlZ", "terminal", true},
    {"LineCtrlZ", "line", true},
};

class ConsoleStop : public testing::TestWithParam<StopCase> {};

TEST_P(ConsoleStop, GivesTheTerminalBackAndTakesItAgainAfterFg) {
    const StopCase& c = GetParam();
    const bool full_screen = std::string_view(c.kind) == "terminal";
    ProbeOptions options;
    options.kind = c.kind;
    options.job_control = true;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready")) << probe.log();
    ASSERT_TRUE(probe.wait_for_jobs("job "));
    if (full_screen) {
        ASSERT_TRUE(probe.wait_for_output("READY"));
    }
    expect_raw(probe.modes(), probe.modes_before());

    if (c.by_key) {
        ASSERT_TRUE(probe.type("\x1a"));
    } else {
        ::kill(probe.job_pid(), SIGTSTP);
    }
    ASSERT_TRUE(probe.wait_for_jobs("stopped")) << probe.jobs();
    expect_restored(probe.modes(), probe.modes_before());
    if (full_screen) {
        // What the program wrote before it stopped reaches the terminal's other side a moment
        // later: the kernel hands pty output over asynchronously.
        ASSERT_TRUE(probe.wait_for_output("\x1b[?1049l"));
        ASSERT_NO_FATAL_FAILURE(expect_screen_given_back(probe.output()));
    }
    // The suspend key is no key of the program.
    EXPECT_EQ(probe.log().find("key 2C1A"), std::string::npos);

    const std::size_t stopped_at = probe.output().size();
    probe.continue_job();
    ASSERT_TRUE(probe.wait_for_modes(true));
    expect_raw(probe.modes(), probe.modes_before());
    if (full_screen) {
        // The console's screen again, cleared and drawn whole, though nothing changed in it.
        ASSERT_TRUE(probe.wait_for_output_after(stopped_at, "READY"));
        const std::string after = probe.output().substr(stopped_at);
        EXPECT_NE(after.find("\x1b[?1049h"), std::string::npos);
        EXPECT_LT(after.find("\x1b[2J"), after.find("READY"));
    }
    ASSERT_TRUE(probe.type("a"));
    ASSERT_TRUE(probe.wait_for_log("key 1E61")) << probe.log();
    ASSERT_TRUE(probe.type("q"));
    const int status = probe.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_restored(probe.modes(), probe.modes_before());
    if (full_screen) expect_screen_given_back(probe.output());
}

INSTANTIATE_TEST_SUITE_P(JobControl, ConsoleStop, testing::ValuesIn(stop_cases),
                         [](const testing::TestParamInfo<StopCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(TerminalConsole, ATerminalThatGoesAwayEndsTheProgramAsSighupDoesEvenUnderNohup) {
    ProbeOptions options;
    options.ignore_hangup = true;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    ASSERT_TRUE(probe.wait_for_output("READY"));
    probe.hang_up();
    const int status = probe.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

TEST(TerminalConsole, An80By24TerminalIsDrawnOnAsItIsWithoutAskingToGrow) {
    ProbeOptions options;
    options.rows = 24;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    ASSERT_TRUE(probe.wait_for_output("READY"));
    ASSERT_TRUE(probe.type("q"));
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    EXPECT_EQ(probe.output().find("\x1b[8;"), std::string::npos);
    EXPECT_EQ(probe.output().find("Please enlarge"), std::string::npos);
}

TEST(TerminalConsole, An80By22TerminalIsAskedToGrowAndGivenItsSizeBackAtTheEnd) {
    ProbeOptions options;
    options.rows = 22;
    ProbeRun probe(options);
    // The probe is ready only after its first screen, which waits for the terminal's answer.
    ASSERT_TRUE(probe.wait_for_output("\x1b[8;25;80t"));
    // The terminal honours the request, as xterm-compatible ones do.
    probe.resize(80, 25);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    ASSERT_TRUE(probe.wait_for_output("READY"));
    EXPECT_EQ(probe.output().find("Please enlarge"), std::string::npos);
    ASSERT_TRUE(probe.type("q"));
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    const std::string& shown = probe.output();
    const auto left = shown.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(shown.find("\x1b[8;22;80t", left), std::string::npos);
}

TEST(TerminalConsole, AStopGivesTheUsersSizeBackAndFgAsksForTheLargerOneAgain) {
    ProbeOptions options;
    options.rows = 22;
    options.job_control = true;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_output("\x1b[8;25;80t"));
    probe.resize(80, 25);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    ASSERT_TRUE(probe.wait_for_jobs("job "));
    const std::size_t before_stop = probe.output().size();
    ::kill(probe.job_pid(), SIGTSTP);
    ASSERT_TRUE(probe.wait_for_jobs("stopped"));
    ASSERT_TRUE(probe.wait_for_output_after(before_stop, "\x1b[8;22;80t"));
    probe.resize(80, 22);

    const std::size_t stopped_at = probe.output().size();
    probe.continue_job();
    ASSERT_TRUE(probe.wait_for_output_after(stopped_at, "\x1b[8;25;80t"));
    probe.resize(80, 25);
    ASSERT_TRUE(probe.wait_for_output_after(stopped_at, "READY"));
    EXPECT_EQ(probe.output().find("Please enlarge", stopped_at), std::string::npos);
    const std::size_t resumed_at = probe.output().size();
    ASSERT_TRUE(probe.type("q"));
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    EXPECT_NE(probe.output().find("\x1b[8;22;80t", resumed_at), std::string::npos);
}

TEST(TerminalConsole, ATerminalThatStaysSmallShowsTheNoticeAndKeepsItsSize) {
    ProbeOptions options;
    options.columns = 100;
    options.rows = 23;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    // Only the rows are short: the width stays the user's.
    ASSERT_TRUE(probe.wait_for_output("\x1b[8;25;100t"));
    ASSERT_TRUE(probe.wait_for_output("(now 100 x 23)."));
    probe.resize(100, 30);
    ASSERT_TRUE(probe.wait_for_output("READY"));
    ASSERT_TRUE(probe.type("q"));
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    // Never honoured: nothing to give back.
    EXPECT_EQ(probe.output().find("\x1b[8;23;100t"), std::string::npos);
}

}  // namespace
