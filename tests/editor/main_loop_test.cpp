// The main loop's own keys: Esc with and without unsaved changes and with a running recording,
// and keys without a command.
#include <gtest/gtest.h>

#include "tests/editor/editor_test_support.h"
#include "tests/support/scripted_console.h"

namespace editor_test {
namespace {

namespace keys = testsupport::keys;
using editor::TransportMode;
using testsupport::script_exhausted_status;

// Checks all 2,000 cells for a blank in attribute 07h and the cursor in the top left corner. A
// failed ASSERT leaves only this helper: the first wrong cell is reported, the cursor checks are
// skipped, and the calling test goes on.
void expect_cleared_screen(EditorRun& run) {
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            ASSERT_EQ(run.machine.video().character(row, column), ' ') << row << "," << column;
            ASSERT_EQ(run.attr_at(row, column), 0x07) << row << "," << column;
        }
    }
    EXPECT_EQ(run.machine.video().cursor_row(), 0);
    EXPECT_EQ(run.machine.video().cursor_column(), 0);
}

TEST(Leaving, EscWithNothingModifiedEndsAtOnceWithAClearedScreen) {
    EditorRun run;
    // The first Esc leaves the screen the editor starts with, the second ends the main loop. The
    // other tests in this file begin with the same extra Esc.
    run.console.key(keys::esc).key(keys::esc);
    EXPECT_EQ(run.run(), 0);
    expect_cleared_screen(run);
    EXPECT_TRUE(run.timer_is_the_systems());
    EXPECT_TRUE(run.machine.faults().empty());
}

TEST(Leaving, EscDuringARecordingAsksAndTheRecordingGoesOnUntilTheAnswerIsYes) {
    // Declared before `run` so that it is destroyed after it: the serial port is given its
    // address.
    SteadyCts cts(true);
    EditorRun run;
    run.machine.serial_ports().connect(0, &cts);
    const auto& state = run.editor.state();
    std::int32_t asked_at = 0;
    // The keys and checks are only queued here and are carried out by run() further down, so the
    // callbacks may refer to `asked_at` and `state`, which live as long as the test.
    run.console.key(keys::esc).key(keys::insert).pause_ms(50).key(keys::esc).then([&] {
        EXPECT_EQ(run.text_at(11, 21, 37), " Buffer modified. Exit anyway? (y/n) ");
        asked_at = state.position;
    });
    // The counters stay live while the question waits for its key.
    run.console.pause_ms(100).then([&] {
        // The comparison is with the position noted when the question appeared, so it fails if the
        // recording halts while the box is open.
        EXPECT_GT(state.position, asked_at + 150);
        EXPECT_EQ(run.position_counter(), run.end_of_data_counter());
        EXPECT_EQ(state.transport, TransportMode::Recording);
    });
    // Any answer but Y or y goes back to the loop with the recording running.
    for (pcsim::KeyWord answer : {*keys::for_char('n'), keys::enter, keys::esc}) {
        run.console.key(answer).then([&] {
            EXPECT_EQ(state.transport, TransportMode::Recording);
            EXPECT_EQ(run.status_word(), "Recording");
            // The question covered columns 21 to 57 of this row. Finding the heading whole again
            // shows that the box is gone and what lay under it is back.
            EXPECT_EQ(run.text_at(11, 0, 36), "         Marker Information         ");
        });
        // Opens the question again for the next answer. After the last round it is left open, and
        // the Y below answers it.
        run.console.key(keys::esc);
    }
    run.console.key(*keys::for_char('Y'));
    EXPECT_EQ(run.run(), 0);
    // The callbacks hold the checks, so a script that was not used up would mean that some of them
    // had never run.
    EXPECT_TRUE(run.console.exhausted());
    EXPECT_EQ(state.transport, TransportMode::Stopped);
    EXPECT_TRUE(run.timer_is_the_systems());
    expect_cleared_screen(run);
    EXPECT_TRUE(run.machine.faults().empty());
}

TEST(Leaving, EscWithAStoppedModifiedBufferEndsOnLowerCaseY) {
    EditorRun run;
    // Space stops the recording before Esc is pressed, so here the answer meets a stopped
    // transport, unlike in the test above.
    run.console.key(keys::esc).key(keys::insert).key(keys::space).key(keys::esc);
    run.console.key(*keys::for_char('y'));
    EXPECT_EQ(run.run(), 0);
    expect_cleared_screen(run);
}

// Keys without any command: pressed while stopped they change nothing on the screen or in the
// state, and pressed during a recording they leave it running.
const std::vector<pcsim::KeyWord> keys_that_change_nothing{
    *keys::for_char('a'), *keys::for_char('Y'), keys::del,    keys::backspace,
    keys::pad_left,       {0x85, 0x00},         {0x1E, 0x01},
};

TEST(KeysWithoutEffect, LeaveTheScreenAndTheStateAsTheyWere) {
    EditorRun run;
    ScreenImage before;
    // The picture is taken after the opening screen has gone, so each key is compared with the
    // main screen as it stood before the first of them.
    run.console.key(keys::esc).then([&] { before = capture_screen(run.machine); });
    for (pcsim::KeyWord key : keys_that_change_nothing) {
        // `key` is captured by value because the callback runs inside run(), long after this
        // loop's variable is gone; `before` is captured by reference because it is filled only
        // then.
        run.console.key(key).then([&, key] {
            SCOPED_TRACE(testing::Message() << "key " << std::hex << key.word());
            const std::vector<std::string> differences =
                screen_differences(capture_screen(run.machine), before);
            EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
            const editor::EditorState& s = run.editor.state();
            EXPECT_EQ(s.position, 0);
            EXPECT_EQ(s.end_of_data, 0);
            EXPECT_EQ(s.modified, 0);
            EXPECT_EQ(s.begin_marker, 0);
            EXPECT_EQ(s.end_marker, 1);
            EXPECT_EQ(s.transport, TransportMode::Stopped);
            EXPECT_EQ(run.machine.video().cursor_row(), 24);
            EXPECT_EQ(run.editor.windows().window_count(), 0u);
        });
    }
    // This status means that the editor was still waiting for keys when the script ran out, so
    // none of these keys ended it.
    EXPECT_EQ(run.run(), script_exhausted_status);
    EXPECT_TRUE(run.console.exhausted());
    EXPECT_TRUE(run.machine.faults().empty());
}

TEST(KeysWithoutEffect, LeaveARunningRecordingRunning) {
    SteadyCts cts(true);
    EditorRun run;
    run.machine.serial_ports().connect(0, &cts);
    run.console.key(keys::esc).key(keys::insert);
    // Starts below zero so that the first check holds as soon as the recording has a position at
    // all.
    std::int32_t last = -1;
    for (pcsim::KeyWord key : keys_that_change_nothing) {
        run.console.key(key).pause_ms(5).then([&, key] {
            SCOPED_TRACE(testing::Message() << "key " << std::hex << key.word());
            EXPECT_EQ(run.editor.state().transport, TransportMode::Recording);
            EXPECT_EQ(run.status_word(), "Recording");
            // Each key is measured against the position after the one before it, so a key that
            // paused the recording without changing its state would be caught too.
            EXPECT_GT(run.editor.state().position, last);
            last = run.editor.state().position;
        });
    }
    EXPECT_EQ(run.run(), script_exhausted_status);
    EXPECT_TRUE(run.console.exhausted());
    EXPECT_TRUE(run.machine.faults().empty());
}

}  // namespace
}  // namespace editor_test
