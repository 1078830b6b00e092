// The window stack: what a push saves and a pop restores, the limit of sixteen windows, and the
// three failures that end the program with the message at the top-left corner.
#include <gtest/gtest.h>

#include "tests/textwin/textwin_fixture.h"

namespace {

using textwin::Viewport;
using textwin_test::TextWindowsTest;

// The same status for the three failures. It differs from the 0 the programs below return when a
// call comes back.
constexpr int failure_status = 1;

TEST_F(TextWindowsTest, PushSavesEverythingAndDrawsNothing) {
    fill_screen();
    const auto before = screen();
    windows.set_viewport(1, 2, 3, 4);
    windows.set_attr(0x4E);
    api.VioSetCurPos(17, 33, 0);

    // The arguments become the current viewport at once. Attribute and cursor carry over, so a
    // caller who wants a clean window sets the attribute and clears it after the push.
    windows.push_window(5, 10, 4, 30);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(windows.viewport(), (Viewport{5, 10, 4, 30}));
    EXPECT_EQ(windows.get_attr(), 0x4E);
    EXPECT_EQ(machine.video().cursor_row(), 17);
    EXPECT_EQ(windows.window_count(), 1u);
    const textwin::SavedWindow& saved = windows.saved_window(0);
    // Two rectangles are kept: the window's own, which says where the saved cells go back, and the
    // viewport to return to.
    EXPECT_EQ(saved.rectangle, (Viewport{5, 10, 4, 30}));
    EXPECT_EQ(saved.previous_viewport, (Viewport{1, 2, 3, 4}));
    EXPECT_EQ(saved.cursor_row, 17);
    EXPECT_EQ(saved.cursor_column, 33);
    EXPECT_EQ(saved.attribute, 0x4E);
    // Row after row, character then attribute.
    EXPECT_EQ(saved.save_area[0], char_at(5, 10));
    EXPECT_EQ(saved.save_area[1], 0x1E);
    // A row takes 30 * 2 = 60 bytes. Row 3, column 29 of the window is at 180 + 58 = 238 and comes
    // from screen cell 5 + 3 = 8, 10 + 29 = 39.
    EXPECT_EQ(saved.save_area[30 * 2 * 3 + 2 * 29], char_at(8, 39));
}

TEST_F(TextWindowsTest, PopRestoresCellsViewportAttributeAndCursor) {
    fill_screen();
    const auto before = screen();
    windows.set_viewport(1, 2, 3, 4);
    windows.set_attr(0x4E);
    api.VioSetCurPos(17, 33, 0);

    windows.push_window(5, 10, 4, 30);
    windows.set_attr(0x70);
    windows.clear_viewport();
    // Moves the viewport off the window before the pop. The cells must go back to the rectangle
    // saved by the push, not to whatever viewport is current.
    windows.set_viewport(0, 0, 25, 80);
    api.VioSetCurPos(2, 2, 0);
    windows.pop_window();

    EXPECT_EQ(screen(), before);
    EXPECT_EQ(windows.viewport(), (Viewport{1, 2, 3, 4}));
    EXPECT_EQ(windows.get_attr(), 0x4E);
    EXPECT_EQ(machine.video().cursor_row(), 17);
    EXPECT_EQ(machine.video().cursor_column(), 33);
    EXPECT_EQ(windows.window_count(), 0u);
}

TEST_F(TextWindowsTest, NestedWindowsPopInReverseOrder) {
    fill_screen();
    const auto original = screen();
    windows.push_window(0, 0, 25, 80);
    windows.set_attr(0x17);
    windows.clear_viewport();
    // The screen with only the first window open, which is what two pops must bring back.
    const auto blue = screen();
    windows.push_window(10, 30, 3, 20);
    windows.set_attr(0x70);
    windows.clear_viewport();
    // Lies inside the second window, so its save area holds cells that window has already blanked.
    // Restoring the two in the wrong order would leave such a cell behind.
    windows.push_window(11, 35, 1, 1);
    windows.set_attr(0x0F);
    windows.clear_viewport();

    windows.pop_window();
    windows.pop_window();
    EXPECT_EQ(screen(), blue);
    EXPECT_EQ(windows.get_attr(), 0x17);
    windows.pop_window();
    EXPECT_EQ(screen(), original);
    EXPECT_EQ(windows.get_attr(), 0x07);
    EXPECT_EQ(windows.viewport(), textwin::TextWindows::initial_viewport);
}

TEST_F(TextWindowsTest, AWindowPastTheScreensEdgeComesBackAsItWas) {
    fill_screen();
    const auto before = screen();
    // Covers rows 22 to 27 and columns 70 to 89 of a 25 by 80 screen. Saving, clearing and
    // restoring have to treat the overhang alike, or cells that were cleared would not come back.
    windows.push_window(22, 70, 6, 20);  // runs off the right and bottom edges
    windows.set_attr(0x70);
    windows.clear_viewport();
    windows.pop_window();
    EXPECT_EQ(screen(), before);
}

TEST_F(TextWindowsTest, SixteenWindowsNestAndTheSeventeenthEndsTheProgram) {
    fill_screen();
    // Puts the cursor on the last row; the message must still appear at the top-left corner.
    api.VioSetCurPos(24, 0, 0);
    const int status = pcsim::run_program(machine, [&] {
        for (int i = 0; i < 16; ++i) windows.push_window(static_cast<std::uint16_t>(i), 0, 1, 10);
        EXPECT_EQ(windows.window_count(), 16u);
        windows.push_window(20, 0, 1, 10);
        // Reached only if push_window returns. The failure has to leave the program from inside
        // the call.
        ADD_FAILURE() << "the seventeenth push returned";
        return 0;
    });
    EXPECT_EQ(status, failure_status);
    EXPECT_EQ(text_at(0, 0, 24), "Too many windows pushed.");
    // The message is 24 characters long, so column 24 is the first cell after it and keeps its
    // fill letter.
    EXPECT_EQ(char_at(0, 24), 'y');  // nothing cleared after the message
    // The message replaces characters only; the cells keep the colour they had.
    EXPECT_EQ(attr_at(0, 0), 0x1E);
    EXPECT_EQ(windows.window_count(), 16u);  // nothing popped
}

TEST_F(TextWindowsTest, PopWithNothingStackedEndsTheProgram) {
    fill_screen();
    std::string standard_error;
    machine.dos().set_console_output([&](std::uint16_t handle, std::string_view text) {
        // Text for other handles is ignored, so the check below holds only if the message went to
        // standard error.
        if (handle == pcsim::Dos::stderr_handle) standard_error += text;
    });
    const int status = pcsim::run_program(machine, [&] {
        windows.pop_window();
        return 0;
    });
    EXPECT_EQ(status, failure_status);
    EXPECT_EQ(text_at(0, 0, 38), "Window popped with no windows stacked.");
    // Row 1 still starts with the fill's letters: the message stays on the first row.
    EXPECT_EQ(text_at(1, 0, 3), "bcd");
    // Also on standard error, which stays readable after the terminal is given back.
    EXPECT_EQ(standard_error, "Window popped with no windows stacked.\n");
}

TEST_F(TextWindowsTest, ASaveAreaTheHeapCannotGiveEndsTheProgram) {
    fill_screen();
    std::size_t asked = 0;
    // Notes the size asked for and returns null, as a heap with no room would.
    windows.set_save_area_allocator([&](std::size_t bytes) -> textwin::SaveArea {
        asked = bytes;
        return nullptr;
    });
    windows.set_viewport(1, 1, 1, 1);
    const int status = pcsim::run_program(machine, [&] {
        windows.push_window(3, 4, 5, 6);
        return 0;
    });
    EXPECT_EQ(status, failure_status);
    // Two bytes for each cell, character and attribute: 5 rows of 6 cells need 60.
    EXPECT_EQ(asked, 5u * 6 * 2);
    EXPECT_EQ(text_at(0, 0, 33), "Not enough memory to push window.");
    EXPECT_EQ(windows.window_count(), 0u);
    // The push must get its memory before it changes anything, because a failure leaves both the
    // count and the viewport as they were.
    EXPECT_EQ(windows.viewport(), (Viewport{1, 1, 1, 1}));
}

TEST_F(TextWindowsTest, TheHeapGivesNoSaveAreaOf64KOrMore) {
    const int status = pcsim::run_program(machine, [&] {
        // 410 * 80 * 2 = 65,600 does not fit in 16 bits. Cut to 16 bits it would be 64, and a push
        // that asked for that would get far too small an area, so the size must be checked in a
        // wider type.
        windows.push_window(0, 0, 410, 80);  // 65,600 bytes
        return 0;
    });
    EXPECT_EQ(status, failure_status);
    EXPECT_EQ(text_at(0, 0, 33), "Not enough memory to push window.");
}

TEST_F(TextWindowsTest, TheDefaultHeapComesBackAfterATestAllocator) {
    windows.set_save_area_allocator([](std::size_t) { return textwin::SaveArea{}; });
    // An empty function selects the default heap again. With the null allocator still in place,
    // the push below would end the program.
    windows.set_save_area_allocator({});
    windows.push_window(0, 0, 25, 80);
    EXPECT_EQ(windows.window_count(), 1u);
    windows.pop_window();
}

}  // namespace
