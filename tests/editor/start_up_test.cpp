// Start-up: the processor check, the buffer search and their failures, which end the program
// with a message on standard output before the screen is touched.
#include <gtest/gtest.h>

#include "editor/start_up.h"
#include "tests/editor/editor_test_support.h"
#include "tests/support/scripted_console.h"

namespace editor_test {
namespace {

using testsupport::keys::esc;

TEST(StartUp, AnOlderProcessorThanThe80286EndsWithItsMessageAndLeavesTheScreen) {
    // 600 KB is enough for the largest buffer, so only the processor check can end this run.
    EditorRun run({pcsim::ProcessorClass::i8086, 600});
    const ScreenImage before = capture_screen(run.machine);
    EXPECT_EQ(run.run(), 1);
    EXPECT_EQ(run.standard_output, "This program requires an 80286 or equivalent CPU.\n");
    EXPECT_TRUE(screen_differences(capture_screen(run.machine), before).empty());
    // The cursor is still at the top left; a start-up that reached the editor would have parked it
    // in row 24.
    EXPECT_EQ(run.machine.video().cursor_row(), 0);
    EXPECT_EQ(run.machine.video().cursor_column(), 0);
    EXPECT_TRUE(run.timer_is_the_systems());
    EXPECT_TRUE(run.machine.faults().empty());
}

TEST(StartUp, LessThan32KOfFreeMemoryEndsWithItsMessageAndLeavesTheScreen) {
    // 31 is the largest whole number of kilobytes that must fail; the next test starts at 32, the
    // smallest that succeeds. The 80286 gets each run past the processor check to the memory
    // search.
    for (unsigned free_kb : {0u, 16u, 31u}) {
        SCOPED_TRACE(free_kb);
        EditorRun run({pcsim::ProcessorClass::i80286, free_kb});
        const ScreenImage before = capture_screen(run.machine);
        EXPECT_EQ(run.run(), 1);
        EXPECT_EQ(run.standard_output, "Unable to allocate at least 32k of memory.\n");
        EXPECT_TRUE(screen_differences(capture_screen(run.machine), before).empty());
        EXPECT_TRUE(run.machine.faults().empty());
    }
}

// The buffer is the largest multiple of 4096 that fits, capped at 524288. With 33 KB, 33792 bytes
// are free and the next step, 36864, is too large, so it stays at 32768. With 511 KB, 523264 bytes
// fall just short of the cap and give 520192.
TEST(StartUp, TakesTheLargestBufferInStepsOf4096From524288Down) {
    struct Case {
        unsigned free_kb;
        std::int32_t buffer_size;
        const char* shown;
    };
    const Case cases[] = {
        {32, 32'768, "0000032768"},   {33, 32'768, "0000032768"},   {36, 36'864, "0000036864"},
        {100, 102'400, "0000102400"}, {511, 520'192, "0000520192"}, {512, 524'288, "0000524288"},
        {600, 524'288, "0000524288"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free_kb);
        EditorRun run({pcsim::ProcessorClass::i80286, c.free_kb});
        run.console.key(esc);
        EXPECT_EQ(run.run(), testsupport::script_exhausted_status);
        EXPECT_EQ(run.editor.state().buffer_size, c.buffer_size);
        // The size is also shown on the screen, as ten digits with leading zeros.
        EXPECT_EQ(run.text_at(5, 42, 10), c.shown);
        EXPECT_EQ(run.editor.state().buffer.offset, 0);
        EXPECT_TRUE(run.standard_output.empty());
    }
}

TEST(StartUp, TheBufferIsZeroFilledAndTheStateStartsAtItsStartValues) {
    EditorRun run({pcsim::ProcessorClass::i80286, 64});
    // Memory left behind by an earlier program.
    run.machine.memory().fill(0x90000, 0x10000, 0xA5);
    run.console.key(esc);
    EXPECT_EQ(run.run(), testsupport::script_exhausted_status);
    const editor::EditorState& state = run.editor.state();
    // The size must be right before the loop relies on it: a size of zero would let the loop pass
    // without checking a byte.
    ASSERT_EQ(state.buffer_size, 65'536);
    for (std::uint8_t byte : run.buffer_bytes(0, state.buffer_size)) ASSERT_EQ(byte, 0);
    EXPECT_EQ(state.position, 0);
    EXPECT_EQ(state.end_of_data, 0);
    EXPECT_EQ(state.modified, 0);
    EXPECT_EQ(state.begin_marker, 0);
    // The begin and end markers start as two different entries, 0 and 1, though every marker's
    // offset is 0.
    EXPECT_EQ(state.end_marker, 1);
    EXPECT_EQ(state.com_port, 0);
    EXPECT_EQ(state.file_name[0], '\0');
    EXPECT_EQ(state.transport, editor::TransportMode::Stopped);
    EXPECT_EQ(state.key_list_top, 0);
    for (const editor::Marker& marker : state.markers) {
        EXPECT_EQ(marker.offset, 0);
        EXPECT_EQ(marker.comment[0], '\0');
    }
    // The processor check leaves no driver installed.
    EXPECT_TRUE(run.timer_is_the_systems());
}

}  // namespace
}  // namespace editor_test
