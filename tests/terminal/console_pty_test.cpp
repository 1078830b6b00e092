// The consoles as a user meets them: the probe program runs in a pseudo-terminal, gets keys
// typed into it, draws into it, and is ended by keys, signals, a crash or exit(); afterwards
// the terminal's modes must be what they were and the screen must be the user's own again.
#include "tests/terminal/probe_run.h"

namespace {

using namespace probe;
using namespace std::chrono_literals;

// Chooses both what the test does to the probe and how its wait status is judged. The key value
// stands for any ordinary exit, so the exit() row uses it too, with no keys to type.
enum class Ending { signal, key, crash };

struct EndingCase {
    const char* name;
    const char* kind;
    Ending how;
    int signal_number;         // sent (Ending::signal) or expected (Ending::crash)
    const char* probe_ending;  // what the probe does by itself
    std::string_view keys;     // typed (Ending::key)
    int exit_status;           // expected for Ending::key and exit()
};

// A field that a row's ending does not use holds 0 or an empty string. TerminalExitCall shows the
// mix: nothing is typed, the probe calls exit(3) right after logging "ready", and the key branch
// then checks for status 3.
const EndingCase ending_cases[] = {
    {"TerminalSigterm", "terminal", Ending::signal, SIGTERM, "keys", "", 0},
    {"TerminalSighup", "terminal", Ending::signal, SIGHUP, "keys", "", 0},
    {"TerminalSigint", "terminal", Ending::signal, SIGINT, "keys", "", 0},
    {"TerminalSegfault", "terminal", Ending::crash, SIGSEGV, "crash", "", 0},
    {"TerminalAbort", "terminal", Ending::crash, SIGABRT, "abort", "", 0},
    {"TerminalExitCall", "terminal", Ending::key, 0, "exit", "", 3},
    {"TerminalNormalExit", "terminal", Ending::key, 0, "keys", "q", 0},
    {"TerminalCtrlBreak", "terminal", Ending::key, 0, "keys", "\x03", 130},
    {"LineSigterm", "line", Ending::signal, SIGTERM, "keys", "", 0},
    {"LineSighup", "line", Ending::signal, SIGHUP, "keys", "", 0},
    {"LineSegfault", "line", Ending::crash, SIGSEGV, "crash", "", 0},
    {"LineNormalExit", "line", Ending::key, 0, "keys", "q", 0},
    {"LineCtrlBreak", "line", Ending::key, 0, "keys", "\x03", 130},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EndingCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(ConsoleEnding, PutsTheTerminalBack) {
    const EndingCase& c = GetParam();
    ProbeOptions options;
    options.kind = c.kind;
    options.ending = c.probe_ending;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready")) << probe.log();
    // Such a probe may already be gone once "ready" is in the log, so raw modes can only be
    // checked on one that stays in its key loop.
    const bool ends_by_itself = std::string_view(c.probe_ending) != "keys";
    if (!ends_by_itself) expect_raw(probe.modes(), probe.modes_before());

    if (c.how == Ending::signal) ::kill(probe.pid(), c.signal_number);
    if (!c.keys.empty()) {
        ASSERT_TRUE(probe.type(c.keys));
    }
    // From here the probe has ended, so the checks below see the modes and the screen as it left
    // them.
    const int status = probe.wait_exit();

    if (c.how == Ending::key) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_status);
    } else if (c.how == Ending::signal) {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal_number);
    } else {
        // A sanitizer's own crash handler, which runs after ours, reports the crash and ends
        // the process its own way (an abort or a failure status).
        const bool sanitizer_ending = (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) ||
                                      (WIFEXITED(status) && WEXITSTATUS(status) != 0);
        // For the SIGSEGV row this accepts death by SIGSEGV, death by SIGABRT or a non-zero exit
        // status; a probe that exits with 0 fails.
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) ||
                    sanitizer_ending)
            << status;
    }
    expect_restored(probe.modes(), probe.modes_before());
    // The line console does not switch screens, so only the full-screen kind has one to give back.
    if (std::string_view(c.kind) == "terminal") expect_screen_given_back(probe.output());
}

INSTANTIATE_TEST_SUITE_P(WaysOut, ConsoleEnding, testing::ValuesIn(ending_cases),
                         [](const testing::TestParamInfo<EndingCase>& param_info) {
                             // The name becomes the last part of the test's name, so it must be
                             // unique in the table and made of letters, digits or underscores.
                             return std::string(param_info.param.name);
                         });

TEST(TerminalConsole, KeysTypedIntoTheTerminalReachTheMachine) {
    ProbeRun probe(ProbeOptions{});
    ASSERT_TRUE(probe.wait_for_log("ready"));
    // The letter a, Ctrl-Left, F1 and End. Waiting for End's 4F00 shows that the whole burst was
    // decoded, so the Esc typed next arrives alone.
    ASSERT_TRUE(probe.type("a\x1b[1;5D\x1bOP\x1b[4~"));
    ASSERT_TRUE(probe.wait_for_log("key 4F00")) << probe.log();
    // A lone Esc becomes a key once its short wait has passed.
    ASSERT_TRUE(probe.type("\x1b"));
    ASSERT_TRUE(probe.wait_for_log("key 011B")) << probe.log();
    // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
    // and the 5 would become part of it. Esc directly followed by 5 is Alt-5, logged as 7C00.
    ASSERT_TRUE(
        probe.type("\x1b"
                   "5\x1b[1;3R\r q"));
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    // One unbroken run of ten lines proves the order and also that no extra key was decoded
    // between them. In each word the low byte is the character: 1E61 ends in 0x61, the letter a.
    EXPECT_NE(probe.log().find("key 1E61\nkey 7300\nkey 3B00\nkey 4F00\nkey 011B\nkey 7C00\n"
                               "key 6A00\nkey 1C0D\nkey 3920\nkey 1071\n"),
              std::string::npos)
        << probe.log();
}

TEST(TerminalConsole, WhatTheProgramPrintsWhileDrawnShowsAfterTheScreenIsGivenBack) {
    ProbeOptions options;
    options.ending = "print";
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    ASSERT_TRUE(probe.type("q"));
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    const std::string& shown = probe.output();
    // The last switch away from the alternate screen; what follows it lands on the user's own
    // screen.
    const auto left = shown.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(shown.find("printed while drawn", left), std::string::npos);
    // The first match in the whole output must be the first match after the switch. A copy also
    // written while the screen was drawn would have a smaller offset and fail here.
    EXPECT_EQ(shown.find("printed while drawn"), shown.find("printed while drawn", left));
}

TEST(TerminalConsole, KeysTypedAheadOfAFullBufferAreNotLost) {
    ProbeRun probe(ProbeOptions{});
    ASSERT_TRUE(probe.wait_for_log("ready"));
    // Typed as one burst, so the keys arrive faster than the program takes them. The q comes last
    // and must be logged straight after the x keys, which shows that none was dropped or
    // overtaken.
    ASSERT_TRUE(probe.type(std::string(40, 'x') + "q"));
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "key 2D78\n";
    EXPECT_NE(probe.log().find(expected + "key 1071\n"), std::string::npos) << probe.log();
}

TEST(TerminalConsole, ColoursFollowTermAndNoColor) {
    struct Case {
        std::vector<EnvSetting> environment;
        const char* expected_log;
        const char* expected_output;
    };
    // Each row names both variables, so neither is left to the environment the tests run in. The
    // probe writes READY with attribute 0x1F, bright white on blue: 97;44 in colour, and only bold
    // (1) without.
    const Case cases[] = {
        {{{"TERM", "xterm-256color"}, {"NO_COLOR", nullptr}}, "colour=1", "\x1b[0;97;44mREADY"},
        {{{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}}, "colour=0", "\x1b[0;1mREADY"},
        {{{"TERM", "vt100"}, {"NO_COLOR", nullptr}}, "colour=0", "\x1b[0;1mREADY"},
        {{{"TERM", nullptr}, {"NO_COLOR", nullptr}}, "colour=0", "\x1b[0;1mREADY"},
    };
    for (const Case& c : cases) {
        ProbeOptions options;
        options.environment = c.environment;
        ProbeRun probe(options);
        ASSERT_TRUE(probe.wait_for_log("ready"));
        EXPECT_NE(probe.log().find(c.expected_log), std::string::npos) << probe.log();
        EXPECT_TRUE(probe.wait_for_output(c.expected_output)) << c.expected_log;
        ASSERT_TRUE(probe.type("q"));
        probe.wait_exit();
    }
}

// Goes through two rounds of notice, dropped key and regrowth. The log is checked for the dropped
// keys only after the exit, when a late one could no longer slip in.
TEST(TerminalConsole, TooSmallTerminalShowsTheNoticeDropsTheKeysAndDrawsTheScreenWhenItGrows) {
    ProbeOptions options;
    options.columns = 70;
    options.rows = 20;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    // Wrapped to the width.
    ASSERT_TRUE(probe.wait_for_output(
        "Please enlarge the terminal to at least 80 x 24 (now 70 x 20). Ctrl-C\x1b[2Hquits."));
    EXPECT_EQ(probe.output().find("READY"), std::string::npos);
    // Typed while nobody sees the screen: the key is dropped, never replayed.
    ASSERT_TRUE(probe.type("a"));
    // A dropped key leaves no trace to wait for, so the probe gets time to read it while the
    // notice is up. Resizing at once could let the key be read after the growth and count as a
    // real one.
    std::this_thread::sleep_for(300ms);

    probe.resize(80, 24);
    ASSERT_TRUE(probe.wait_for_output("READY"));
    const auto notice = probe.output().find("Please enlarge");
    // The grown screen is drawn afresh: cleared, then every cell.
    EXPECT_NE(probe.output().find("\x1b[2J", notice), std::string::npos);
    ASSERT_TRUE(probe.type("b"));
    ASSERT_TRUE(probe.wait_for_log("key 3062"));

    // One short side is enough for the notice: 79 columns are too few although 25 rows suffice.
    probe.resize(79, 25);
    ASSERT_TRUE(probe.wait_for_output("(now 79 x 25)."));
    // READY is already in the output from the first growth, so the later wait must start from this
    // offset or it would succeed at once.
    const auto second_notice = probe.output().find("(now 79 x 25).");
    ASSERT_TRUE(probe.type("c"));
    std::this_thread::sleep_for(300ms);
    probe.resize(80, 25);
    ASSERT_TRUE(probe.wait_for_output_after(second_notice, "READY"));
    ASSERT_TRUE(probe.type("q"));
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    EXPECT_EQ(probe.log().find("key 1E61"), std::string::npos) << probe.log();
    EXPECT_EQ(probe.log().find("key 2E63"), std::string::npos) << probe.log();
    // Nothing stands between b and q, so the c typed under the second notice was dropped as well.
    EXPECT_NE(probe.log().find("key 3062\nkey 1071\n"), std::string::npos) << probe.log();
}

TEST(TerminalConsole, ABreakUnderTheNoticeStillEndsTheProgram) {
    ProbeOptions options;
    options.columns = 60;
    options.rows = 20;
    ProbeRun probe(options);
    // At 60 columns the notice wraps before "20).", which leaves "Ctrl-C quits." whole on the
    // second row. At 70 columns the wrap falls inside that phrase, and this search would not
    // match.
    ASSERT_TRUE(probe.wait_for_output("Ctrl-C quits."));
    ASSERT_TRUE(probe.type("\x03"));
    const int status = probe.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130);
}

// Reading keys and drawing are decided separately. No key can reach this probe, so a signal has to
// end it, and the screen must still be given back.
TEST(TerminalConsole, WithoutATerminalOnStandardInputThereAreNoKeysButAScreen) {
    ProbeOptions options;
    options.stdin_from_null = true;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    EXPECT_NE(probe.log().find("reads=0 draws=1"), std::string::npos) << probe.log();
    EXPECT_TRUE(probe.wait_for_output("READY"));
    ::kill(probe.pid(), SIGTERM);
    probe.wait_exit();
    expect_screen_given_back(probe.output());
    expect_restored(probe.modes(), probe.modes_before());
}

TEST(TerminalConsole, WithoutATerminalOnStandardOutputNothingIsDrawn) {
    ProbeOptions options;
    options.stdout_to_file = true;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    EXPECT_NE(probe.log().find("reads=1 draws=0"), std::string::npos) << probe.log();
    ASSERT_TRUE(probe.type("q"));
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    // Empty means that not even an escape sequence went to the file.
    EXPECT_EQ(probe.stdout_file(), "");
    expect_restored(probe.modes(), probe.modes_before());
}

TEST(Consoles, ABackgroundJobGetsNoKeysAndIsNotStopped) {
    for (const char* kind : {"terminal", "line"}) {
        ProbeOptions options;
        options.kind = kind;
        // No key could end a background probe, so it exits by itself. Reading the terminal or
        // setting its modes from the background normally stops a process with SIGTTIN or SIGTTOU,
        // and a stopped probe would never reach status 3.
        options.ending = "exit";
        options.background = true;
        ProbeRun probe(options);
        const int status = probe.wait_exit();
        ASSERT_TRUE(WIFEXITED(status)) << kind;
        EXPECT_EQ(WEXITSTATUS(status), 3) << kind;
        EXPECT_NE(probe.log().find("reads=0"), std::string::npos) << kind << ": " << probe.log();
        expect_restored(probe.modes(), probe.modes_before());
    }
}

TEST(LineConsole, OutputLinesStayLinesAndKeysArrive) {
    ProbeOptions options;
    options.kind = "line";
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    EXPECT_NE(probe.log().find("reads=1"), std::string::npos);
    // The terminal still turns "\n" into "\r\n", so taking keys one by one must not switch off its
    // output processing.
    EXPECT_TRUE(probe.wait_for_output("line output\r\n"));
    ASSERT_TRUE(probe.type("\x1b"));
    // The lone Esc must be logged before more is typed, since the next bytes begin with an Esc of
    // their own.
    ASSERT_TRUE(probe.wait_for_log("key 011B"));
    ASSERT_TRUE(probe.type("\x1b[1;5C q"));
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    EXPECT_NE(probe.log().find("key 011B\nkey 7400\nkey 3920\nkey 1071\n"), std::string::npos)
        << probe.log();
    // No screen switching for a command-line tool.
    EXPECT_EQ(probe.output().find("\x1b[?1049"), std::string::npos);
}

TEST(LineConsole, WithoutATerminalThereAreNoKeysAndNothingChanges) {
    ProbeOptions options;
    options.kind = "line";
    options.stdin_from_null = true;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    EXPECT_NE(probe.log().find("reads=0"), std::string::npos);
    // Checked while the probe is still running, so it shows that the modes were left alone, not
    // merely restored at the end.
    expect_restored(probe.modes(), probe.modes_before());
    ::kill(probe.pid(), SIGTERM);
    probe.wait_exit();
}

}  // namespace
