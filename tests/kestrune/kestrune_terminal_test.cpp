// The programs as Linux terminal programs, run as a user runs them in tmux: kestrune without a
// terminal on standard input or output, under a TERM that cannot address the cursor, in the C
// locale, below 80 x 24, stopped with Ctrl-Z and continued with fg, left by its
// terminal under nohup; and --help and --version of every program.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/kestrune/tmux_session.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TmuxSession;

// Runs the built programs through a real shell and checks what a user would get: the text in the
// pane, the exit status and whatever went to a redirected stream. The Kestrune tests hand a
// command line to a TmuxSession, wait for a known text before they send a key meant for that
// screen, and take the exit status from the session. The tests of command-line arguments need no
// terminal, so they go through a pipe with run(). The argument of command() stands after the
// default settings, so a TERM or LC_ALL given there overrides them.
std::string command(const std::string& environment) {
    return "env PCSIM_SPEAKER=null PCSIM_COM1=none LC_ALL=C.UTF-8 TERM=xterm " + environment + " " +
           KESTRUNE_PATH;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks at the screen once, without waiting. A false result therefore means something only after a
// wait has shown that the screen has settled.
bool shows(const TmuxSession& session, const std::string& text) {
    for (const auto& row : session.screen()) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(KestruneTerminal, WithoutATerminalOnStandardInputItSaysSoAndDrawsNothing) {
    testsupport::TempDir folder;
    const fs::path out = folder.root() / "out";
    const fs::path err = folder.root() / "err";
    // With standard output redirected too it ends at once instead of running unseen.
    TmuxSession session("echo before; " + command("") + " </dev/null >" + out.string() + " 2>" +
                        err.string() + "; s=$?; echo after; " + command("") +
                        " </dev/null; (exit $s)");
    // The status is that of the first run: s keeps it while echo and the second run overwrite $?,
    // and (exit $s) makes it the last status, which the session records. The second run leaves
    // standard error on the pane, so the message can be seen there.
    EXPECT_EQ(session.wait_for_exit(), 1);
    ASSERT_TRUE(session.wait_for("kestrune: standard input is not a terminal"));
    EXPECT_TRUE(shows(session, "before"));
    // The search is case-sensitive, so the message's own "kestrune:" does not count as a drawn
    // screen.
    EXPECT_FALSE(shows(session, "Kestrune"));
    EXPECT_EQ(read_text(out), "");
    EXPECT_EQ(read_text(err),
              "kestrune: standard input is not a terminal: the editor reads its keys from one\n");
}

TEST(KestruneTerminal, WithStandardOutputElsewhereItDrawsOnTheControllingTerminal) {
    testsupport::TempDir folder;
    const fs::path out = folder.root() / "out";
    TmuxSession session(command("") + " >" + out.string());
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("Buffer Information"));
    session.send_keys("Escape");
    EXPECT_EQ(session.wait_for_exit(), 0);
    // Not even a cursor sequence may reach the redirected output: one byte in the file fails this.
    EXPECT_EQ(read_text(out), "");
}

TEST(KestruneTerminal, WithoutAnyTerminalToDrawOnItSaysSo) {
    testsupport::TempDir folder;
    // A session of its own has no controlling terminal, though standard input is one.
    TmuxSession session("setsid -w " + command("") + " >" + (folder.root() / "out").string());
    EXPECT_EQ(session.wait_for_exit(), 1);
    // The line is wider than the pane: its start is enough.
    ASSERT_TRUE(session.wait_for("kestrune: standard output is not a terminal, and there is no"));
}

TEST(KestruneTerminal, ATerminalWithoutCursorAddressingCannotShowTheEditor) {
    const std::pair<std::string, const char*> cases[] = {
        {command("TERM=dumb"), "kestrune: the terminal (TERM=dumb) cannot show the editor"},
        {"env -u TERM PCSIM_SPEAKER=null " + std::string(KESTRUNE_PATH),
         "kestrune: TERM is not set: the terminal cannot show the editor"},
    };
    for (const auto& [environment, message] : cases) {
        TmuxSession session("echo before; " + environment);
        EXPECT_EQ(session.wait_for_exit(), 1) << environment;
        ASSERT_TRUE(session.wait_for(message)) << environment;
        EXPECT_TRUE(shows(session, "before")) << environment;
    }
}

TEST(KestruneTerminal, TheCLocaleGetsAsciiStandInsForTheBoxLines) {
    TmuxSession session(command("LC_ALL=C"));
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("+------------+      +------------+      +------------+"));
    ASSERT_TRUE(session.wait_for("| 0000000000 |"));
    for (const auto& row : session.screen()) {
        for (const char c : row) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << row;
    }
    session.send_keys("Escape");
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST(KestruneTerminal, BelowEightyByTwentyFourKeysTypedUnderTheNoticeAreDropped) {
    TmuxSession session(command(""), 80, 23);
    ASSERT_TRUE(session.wait_for("Please enlarge the terminal to at least 80 x 24 (now 80 x 23)."));
    ASSERT_TRUE(session.wait_for("Ctrl-C quits."));
    // Acted on unseen, or kept for later, these would leave the information page and then
    // the editor. The Alt-X after them ends the second Esc, which would otherwise wait a
    // moment for the rest of a key sequence: once the editor has read them all, it has
    // decoded them, under the notice.
    session.send_keys("Escape");
    session.send_keys("Escape");
    session.send_keys("M-x");
    ASSERT_TRUE(session.wait_until_keys_read());
    session.resize(80, 24);
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    // One Esc now leaves the page and F2 then shows the other port: with a kept Esc before
    // them, the editor would have ended before F2.
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("Buffer Information"));
    session.send_keys("F2");
    ASSERT_TRUE(session.wait_for("Port: COM2"));
    EXPECT_EQ(session.wait_for_exit(0ms), -1);
    EXPECT_TRUE(shows(session, "Buffer Information"));
    session.send_keys("Escape");
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST(KestruneTerminal, TheNoticeWrapsToANarrowTerminal) {
    TmuxSession session(command(""), 30, 10);
    // The second row is 26 characters long. Adding " 10)." would make it 31, one more than the
    // width of 30, so "10)." starts the third row.
    ASSERT_TRUE(session.wait_for("at least 80 x 24 (now 30 x"));
    const auto rows = session.screen();
    ASSERT_GE(rows.size(), 3u);
    // These words are exactly 30 characters, so a row may be filled to its last column.
    EXPECT_EQ(rows[0], "Please enlarge the terminal to");
    EXPECT_EQ(rows[2], "10). Ctrl-C quits.");
    session.send_keys("C-c");
    // 130 is 128 + 2, the status a shell gives for SIGINT.
    EXPECT_EQ(session.wait_for_exit(), 130);
}

TEST(KestruneTerminal, CtrlZStopsItAndFgBringsTheWholeScreenBack) {
    TmuxSession session("bash --norc --noprofile -i");
    session.send_keys("PS1='$ '; " + command(""), true);
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    session.send_keys("C-z");
    ASSERT_TRUE(session.wait_for("Stopped"));
    EXPECT_FALSE(shows(session, "Press <Esc> for editor screen"));
    // The shell's line editing works again: the user's modes are back.
    session.send_keys("echo typed-$((6*7))", true);
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("typed-42"));
    session.send_keys("fg", true);
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    EXPECT_TRUE(shows(session, "Kestrune"));
    EXPECT_FALSE(shows(session, "typed-42"));
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("Buffer Information"));
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("typed-42"));
    session.send_keys("echo status-$?", true);
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("status-0"));
}

TEST(KestruneTerminal, StartedInTheBackgroundItWaitsStoppedForFg) {
    TmuxSession session("bash --norc --noprofile -i");
    session.send_keys("PS1='$ '; " + command("") + " &", true);
    session.send_keys("Enter");
    // The shell tells of the stopped job before a prompt that follows the stop.
    for (int prompt = 0; prompt < 20 && !shows(session, "Stopped"); ++prompt) {
        std::this_thread::sleep_for(250ms);
        session.send_keys("Enter");
    }
    ASSERT_TRUE(session.wait_for("Stopped"));
    EXPECT_FALSE(shows(session, "Press <Esc> for editor screen"));
    session.send_keys("fg", true);
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("Buffer Information"));
    session.send_keys("Escape");
    // The shell's screen again: keys typed now are the shell's.
    ASSERT_TRUE(session.wait_for("$ fg"));
    session.send_keys("echo status-$?", true);
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("status-0"));

    // A background job that the terminal cannot stop would wait forever: it says so instead.
    session.send_keys("(trap '' TTOU; exec " + command("") + ") & wait $!; echo status-$?", true);
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("kestrune: the terminal belongs to another job"));
    ASSERT_TRUE(session.wait_for("status-1"));
}

// `kill -INT` while the editor waits for a key with nothing else to do: the break it raises
// ends the wait at once, as Ctrl-Break does, though no key and no screen change follows.
TEST(KestruneTerminal, AnInterruptSignalWhileItWaitsForAKeyEndsItAsCtrlBreakDoes) {
    testsupport::TempDir folder;
    const std::string pid_file = folder.path("pid");
    TmuxSession session("sh -c 'echo $$ > " + pid_file + "; exec " + command("") + "'");
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("Buffer Information"));
    const int pid = std::stoi(read_text(pid_file));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(session.wait_for_exit(), 130);
}

TEST(KestruneTerminal, UnderNohupItEndsWhenTheTerminalGoesAway) {
    // The pane's shell ignores the hang-up too, and the program inherits that. Without the trap
    // the shell could die with the terminal before it wrote the status that is read below.
    TmuxSession session("trap '' HUP; " + command(""));
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    session.hang_up();
    // 128 + 1 is the status a shell gives for SIGHUP, here although that signal is ignored.
    EXPECT_EQ(session.wait_for_exit(), 128 + 1);
}

// ---- --help and --version ----

struct Ran {
    // -1 if the pipe could not be opened or the program did not exit normally, for instance when a
    // signal killed it.
    int status;
    // Standard output and standard error together.
    std::string out;
};

// Runs the shell command line with standard input from /dev/null; its status (-1 when it did
// not exit, or not in time) and what it wrote on standard output and error.
Ran run(const std::string& line) {
    testsupport::ChildOptions options;
    options.argv = {"sh", "-c", line};
    options.input = testsupport::Stream::null();
    options.output = testsupport::Stream::pipe();
    options.error = testsupport::Stream::same_as_output();
    auto child = testsupport::ChildProcess::start(options);
    if (!child) return {-1, child.error()};
    Ran ran{-1, child->read_pipe(STDOUT_FILENO, TmuxSession::longest_wait).first};
    if (const auto status = child->wait_for(TmuxSession::longest_wait)) {
        ran.status = status->exit_code();
    }
    return ran;
}

TEST(EveryProgram, AnswersHelpAndVersionAsTheOnlyArgument) {
    const std::pair<const char*, const char*> programs[] = {
        {"kestrune", KESTRUNE_PATH},
        {"clipplay", CLIPPLAY_PATH},
        {"rawtodb", RAWTODB_PATH},
        {"cliprec", CLIPREC_PATH},
    };
    for (const auto& [name, path] : programs) {
        const Ran help = run(std::string(path) + " --help");
        EXPECT_EQ(help.status, 0) << name;
        EXPECT_TRUE(help.out.starts_with(std::string("Usage: ") + name)) << help.out;
        EXPECT_NE(help.out.find(std::string("man ") + name), std::string::npos) << help.out;
        const Ran version = run(std::string(path) + " --version");
        EXPECT_EQ(version.status, 0) << name;
        EXPECT_TRUE(version.out.starts_with(std::string(name) + " (Kestrune kit) ")) << version.out;
        // The version is a single line, ended by its line feed.
        EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
    }
}

TEST(KestruneCommandLine, SaysItTakesAFileAndRefusesWhatItCannotEdit) {
    const Ran help = run(std::string(KESTRUNE_PATH) + " --help");
    EXPECT_TRUE(help.out.starts_with("Usage: kestrune [FILE]\n")) << help.out;
    EXPECT_NE(help.out.find("FILE is loaded at start as F3 loads it"), std::string::npos);
    const Ran two = run(std::string(KESTRUNE_PATH) + " a.raw b.raw");
    EXPECT_EQ(two.status, 1);
    EXPECT_EQ(two.out, "kestrune: one file at a time: kestrune [FILE]\n");
    // 64 characters, one more than the longest name accepted.
    const Ran long_name = run(std::string(KESTRUNE_PATH) + " " + std::string(64, 'n'));
    EXPECT_EQ(long_name.status, 1);
    EXPECT_TRUE(long_name.out.starts_with("kestrune: the file name is longer than 63 characters"))
        << long_name.out;
}

TEST(EveryProgram, AFileNamedHelpIsStillPlayedAsDotSlashHelp) {
    testsupport::TempDir folder;
    std::ofstream(folder.root() / "--help", std::ios::binary) << std::string(2072, '\x55');
    // The cd lets the argument be exactly "./--help", a relative path whose file name looks like
    // the option.
    const Ran played = run("cd " + folder.root().string() + " && env PCSIM_SPEAKER=null " +
                           CLIPPLAY_PATH + " ./--help");
    EXPECT_EQ(played.status, 0) << played.out;
    EXPECT_TRUE(played.out.starts_with("Voice playback has begun.\n")) << played.out;
    // With a second argument --help is no option but the player's usage error.
    const Ran two = run(std::string("env PCSIM_SPEAKER=null ") + CLIPPLAY_PATH + " --help x");
    EXPECT_EQ(two.status, 1) << two.out;
    EXPECT_EQ(two.out.find("Usage: clipplay FILE"), std::string::npos) << two.out;
}

}  // namespace
