// The built kestrune run in tmux at 80 x 25, as a user runs it: the screens it shows, the
// instructions list, a recording from a WAV digitizer, and leaving it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/kestrune/kestrune_screen.h"
#include "tests/kestrune/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TmuxSession;

// Runs the built program inside a detached tmux session and checks what a user would see. A test
// builds a shell command, with its settings passed as environment text, hands it to a TmuxSession,
// waits for a text to appear before it sends the next key, and then reads rows of the screen or
// the exit status. The wait comes first because the program runs in a process of its own and needs
// time to draw.
std::string command(const std::string& environment) {
    return testsupport::kestrune_command(environment);
}

// A file that cannot be opened gives no lines, so the comparison with the screen fails instead of
// this helper. The screen's rows have their trailing blanks cut, so the file's lines must have
// none either.
std::vector<std::string> fixture_lines(const std::string& name) {
    std::ifstream in(fs::path(KESTRUNE_FIXTURES) / name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One string for the whole screen lets a failed comparison print all rows at once.
std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const auto& row : rows) text += row + "\n";
    return text;
}

// The tests below use index 0 for the position, 1 for the end of data and 2 for the size of the
// buffer.
long counter(const std::vector<std::string>& rows, std::size_t index) {
    return testsupport::screen_counter(rows, index);
}

using testsupport::write_tone;

TEST(KestruneInTmux, ShowsTheInformationPageThenTheEditorScreen) {
    TmuxSession session(command(""));
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    // Rows count from 0, so at(2) is the third row. at() throws on a screen with too few rows,
    // which gtest reports as a failure.
    const auto page = session.screen();
    EXPECT_EQ(page.at(2),
              " This program is designed to allow the user to create and edit digitized voice");
    EXPECT_EQ(page.at(12), " the <Up arrow> and <Down arrow> keys.");
    session.send_keys("Enter");  // any key but Esc leaves the page up
    // Had Enter closed the page, this Escape would reach the editor and leave it, since nothing is
    // modified yet.
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("Buffer Information"));
    EXPECT_EQ(joined(session.screen()), joined(fixture_lines("start_screen.txt")));

    for (int i = 0; i < 13; ++i) session.send_keys("Down");
    ASSERT_TRUE(session.wait_for("<F10> = Edit marker comments"));
    const auto scrolled = session.screen();
    // The row is fixed as well as the text: finding it somewhere on the screen would not show how
    // far the list scrolled.
    EXPECT_NE(scrolled.at(10).find("│<Pg Up> = Offset - 8192 bytes │More:"), std::string::npos);
    EXPECT_NE(scrolled.at(23).find("<F10> = Edit marker comments"), std::string::npos);

    session.send_keys("Escape");  // nothing modified: no question
    EXPECT_EQ(session.wait_for_exit(), 0);
    // The session's shell lives on after the program, so the screen can still be read here.
    const auto after = session.screen();
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](const std::string& row) {
        return row.empty();
    })) << joined(after);
}

TEST(KestruneInTmux, RecordsFromAWavDigitizerAndAsksBeforeLeaving) {
    const fs::path wav = write_tone(
        fs::temp_directory_path() / ("kestrune_tone_" + std::to_string(::getpid()) + ".wav"), 5);
    TmuxSession session(command("PCSIM_COM1=wav:" + wav.string()));
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("Buffer Information"));
    session.send_keys("IC");  // Insert
    ASSERT_TRUE(session.wait_for("Recording"));
    // The counters run while it records: wait for about a second of voice.
    const auto start = std::chrono::steady_clock::now();
    // The time limit ends the loop when the counter stands still; the check for 2000 after the
    // stop then reports it, so the test cannot hang here.
    while (counter(session.screen(), 1) < 2000 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    session.send_keys("Space");
    ASSERT_TRUE(session.wait_for("Stopped"));
    // Read once after the stop, so that the three counters compared below come from the same
    // screen.
    const auto stopped = session.screen();
    EXPECT_GE(counter(stopped, 1), 2000);                 // end of data
    EXPECT_EQ(counter(stopped, 0), counter(stopped, 1));  // the position, where it stopped
    // 512 * 1024 bytes, the buffer's size when the command sets no limit on free memory.
    EXPECT_EQ(counter(stopped, 2), 524'288);

    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("Buffer modified. Exit anyway? (y/n)"));
    // Sent as a literal character, not looked up as a key name.
    session.send_keys("n", true);
    // F2 after the answer shows the other port only if the answer kept the editor running.
    session.send_keys("F2");
    ASSERT_TRUE(session.wait_for("Port: COM2"));
    // With a zero timeout the status file is still looked at once, so -1 means that the program
    // has not ended.
    EXPECT_EQ(session.wait_for_exit(std::chrono::milliseconds(0)), -1);
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("Buffer modified. Exit anyway? (y/n)"));
    session.send_keys("y", true);
    EXPECT_EQ(session.wait_for_exit(), 0);
    fs::remove(wav);
}

TEST(KestruneInTmux, StartUpFailuresPrintTheirMessageAndLeaveTheScreenAlone) {
    struct Case {
        std::string environment;
        std::string message;
    };
    // 31 is one below the 32 that the last test starts with, so the two together fix the limit.
    const std::vector<Case> cases{
        {"PCSIM_CPU=8086", "This program requires an 80286 or equivalent CPU."},
        {"PCSIM_FREE_KB=31", "Unable to allocate at least 32k of memory."},
    };
    for (const auto& c : cases) {
        TmuxSession session("echo before; " + command(c.environment));
        EXPECT_EQ(session.wait_for_exit(), 1) << c.environment;
        const auto rows = session.screen();
        // Indexing with [] does not check the range, so the number of rows has to be settled
        // first.
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(rows[0], "before");  // the user's screen was never taken over
        EXPECT_EQ(rows[1], c.message);
        EXPECT_EQ(rows[2], "");  // the message ends in a line feed of its own
    }
}

TEST(KestruneInTmux, CtrlCEndsItThroughCtrlBreakAndGivesTheTerminalBack) {
    // The echo would overwrite $?, so the status is kept in s. The subshell sets $? to it again
    // without ending the outer shell, which still has to write it to the status file.
    TmuxSession session("echo before; " + command("") + "; s=$?; echo after; (exit $s)");
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("Buffer Information"));
    session.send_keys("C-c");
    // 128 + 2, the status a shell reports for a program ended by SIGINT.
    EXPECT_EQ(session.wait_for_exit(), 130);
    const auto rows = session.screen();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "before");  // the user's screen is back, as it was
    EXPECT_EQ(rows[1], "after");
}

TEST(KestruneInTmux, ThirtyTwoKilobytesFreeGiveTheSmallestBuffer) {
    TmuxSession session(command("PCSIM_FREE_KB=32"));
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("Buffer Information"));
    // 32 * 1024 bytes: the buffer takes all the memory that is free.
    EXPECT_EQ(counter(session.screen(), 2), 32'768);
    session.send_keys("Escape");
    EXPECT_EQ(session.wait_for_exit(), 0);
}

}  // namespace
