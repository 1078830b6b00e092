// The Vio calls on the model's video memory: mode, cursor, string reads and writes with their
// clipping at the screen's end, the three scrolls and teletype output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcsim/machine.h"
#include "pcsim/vio.h"

namespace {

using pcsim::OsApi;
using pcsim::Video;
using pcsim::VioCell;

constexpr int rows = Video::rows;
constexpr int columns = Video::columns;

// GoogleTest builds a new fixture for each test, so each one starts from its own machine with the
// whole screen patterned, and no cursor or cell carries over from another test.
class VioScreen : public ::testing::Test {
  protected:
    VioScreen() { fill_pattern(); }
    // Every cell distinct enough that a misplaced move shows.
    void fill_pattern() {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c)
                machine.video().set_cell(r, c, pattern_char(r, c), pattern_attr(r, c));
        }
    }
    // Yields 30h to 7Ah, so the fills ' ' and '.' used by the scroll tests can never pass for
    // pattern. The cycle of 75 is not the row length: the cell below differs by 80 - 75 = 5 and
    // the one to the right by 1, so a shift by one row or column shows.
    static std::uint8_t pattern_char(int r, int c) {
        return static_cast<std::uint8_t>('0' + (r * columns + c) % 75);
    }
    // At most 24 + 79 = 103, so the sum fits a byte without wrapping.
    static std::uint8_t pattern_attr(int r, int c) { return static_cast<std::uint8_t>(r + c); }

    // Returns a copy of the whole screen, so a value taken before a call stays as it was and can
    // be compared with the screen afterwards.
    Video::Cells screen() {
        Video::Cells cells{};
        machine.video().snapshot(cells);
        return cells;
    }
    // Reads video memory directly rather than through VioReadCharStr, so checks on writes do not
    // depend on the read calls. It does not run on into the next row; callers keep from + count
    // within the columns.
    std::string row_text(int r, int from, int count) {
        std::string text;
        for (int c = from; c < from + count; ++c)
            text += static_cast<char>(machine.video().character(r, c));
        return text;
    }
    bool is_pattern(int r, int c) {
        return machine.video().character(r, c) == pattern_char(r, c) &&
               machine.video().attribute(r, c) == pattern_attr(r, c);
    }

    // Must stay declared before api, which is constructed from it; members are initialised in
    // declaration order.
    pcsim::Machine machine;
    OsApi api{machine};
};

TEST_F(VioScreen, GetModeReportsTheTextModeAndTheAdapterType) {
    pcsim::VIOMODEINFO mode;
    // cb is an input as well: it tells the call how many bytes of the record it may fill, so it is
    // set before the call.
    mode.cb = pcsim::vio_mode_info_size;
    EXPECT_EQ(api.VioGetMode(mode, 0), 0);
    EXPECT_NE(mode.fbType, 0);
    EXPECT_EQ(mode.color, 4);
    EXPECT_EQ(mode.col, 80);
    EXPECT_EQ(mode.row, 25);
    EXPECT_EQ(mode.hres, 720);
    EXPECT_EQ(mode.vres, 400);
    EXPECT_EQ(mode.cb, 14);

    // Switching the adapter to monochrome clears fbType while the 80 by 25 geometry stays.
    machine.video().set_colour(false);
    pcsim::VIOMODEINFO mono;
    mono.cb = 14;
    api.VioGetMode(mono, 0);
    EXPECT_EQ(mono.fbType, 0);
    EXPECT_EQ(mono.col, 80);
    EXPECT_EQ(mono.row, 25);
}

TEST_F(VioScreen, GetModeFillsOnlyTheLengthAsked) {
    pcsim::VIOMODEINFO mode;
    mode.cb = 6;  // as far as col
    // A marker in the first field beyond the six bytes asked for; it survives only if the call
    // stops at that length.
    mode.row = 0x1234;
    api.VioGetMode(mode, 0);
    EXPECT_EQ(mode.col, 80);
    EXPECT_EQ(mode.row, 0x1234);
    EXPECT_EQ(mode.cb, 6);

    pcsim::VIOMODEINFO too_short;
    too_short.cb = 1;
    EXPECT_NE(api.VioGetMode(too_short, 0), 0);
    EXPECT_EQ(too_short.col, 0);
}

TEST_F(VioScreen, CursorMovesOnlyToCellsOnTheScreen) {
    // The last cell of the screen, so the refusals below start exactly one row or one column
    // further on.
    EXPECT_EQ(api.VioSetCurPos(24, 79, 0), 0);
    std::uint16_t row = 0;
    std::uint16_t column = 0;
    api.VioGetCurPos(row, column, 0);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(column, 79);

    EXPECT_NE(api.VioSetCurPos(25, 0, 0), 0);
    EXPECT_NE(api.VioSetCurPos(0, 80, 0), 0);
    EXPECT_NE(api.VioSetCurPos(0xFFFF, 0xFFFF, 0), 0);
    // Row 3, column 3 is a valid cell, so the handle alone causes this refusal.
    EXPECT_NE(api.VioSetCurPos(3, 3, 1), 0);  // only handle 0 exists
    // Reading the position again shows that none of the refused calls moved the cursor.
    api.VioGetCurPos(row, column, 0);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(column, 79);
}

TEST_F(VioScreen, CellsReadAndWrittenBackRoundTripAcrossRows) {
    // A cell is two bytes, character then attribute, so 100 cells need 200 bytes. The count of
    // VioReadCellStr is in bytes and comes back as the number read.
    std::vector<std::uint8_t> saved(2 * 100);
    std::uint16_t count = 200;
    api.VioReadCellStr(saved.data(), count, 3, 70, 0);
    ASSERT_EQ(count, 200);  // 10 cells of row 3, then 80 of row 4 and 10 of row 5
    EXPECT_EQ(saved[0], pattern_char(3, 70));
    EXPECT_EQ(saved[1], pattern_attr(3, 70));
    // Ten cells of row 3 take bytes 0 to 19, so byte 20 is the first character of row 4.
    EXPECT_EQ(saved[20], pattern_char(4, 0));
    const auto before = screen();

    const VioCell x{'x', 0x1E};
    // Here the count is in cells: starting at 3 * 80 + 70 = 310, the hundredth is 409, which is
    // row 5, column 9. Overwriting the range first matters, since otherwise the final comparison
    // would hold even if the write back did nothing.
    api.VioWrtNCell(x, 100, 3, 70, 0);
    EXPECT_EQ(machine.video().character(5, 9), 'x');
    EXPECT_TRUE(is_pattern(5, 10));
    api.VioWrtCellStr(saved.data(), count, 3, 70, 0);
    EXPECT_EQ(screen(), before);
}

TEST_F(VioScreen, CharactersReadStopAtTheScreensEnd) {
    char text[10] = {};
    std::uint16_t count = 10;
    api.VioReadCharStr(text, count, 24, 76, 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(text, 4), row_text(24, 76, 4));

    std::uint8_t cells[10] = {};
    std::uint16_t bytes = 10;
    api.VioReadCellStr(cells, bytes, 24, 78, 0);
    // Columns 78 and 79 are two cells, hence four bytes, whereas VioReadCharStr above counts
    // characters.
    EXPECT_EQ(bytes, 4);
}

TEST_F(VioScreen, OffScreenPositionsAreRefusedAndTouchNothing) {
    const auto before = screen();
    const std::uint8_t attr = 0x4F;
    const VioCell cell{'#', 0x4F};
    struct Position {
        std::uint16_t row, column;
    };
    // The first row past the end, the first column past the end, and a row far outside. Column 80
    // of row 0 would be row 1, column 0 if only the linear offset were checked, so the column has
    // to be tested on its own.
    for (const Position p : {Position{25, 0}, Position{0, 80}, Position{0xFFFF, 0}}) {
        SCOPED_TRACE(testing::Message() << p.row << "," << p.column);
        EXPECT_NE(api.VioWrtCharStrAtt("abc", 3, p.row, p.column, attr, 0), 0);
        EXPECT_NE(api.VioWrtNAttr(attr, 3, p.row, p.column, 0), 0);
        EXPECT_NE(api.VioWrtNCell(cell, 3, p.row, p.column, 0), 0);
        const std::uint8_t cells[4] = {'a', 1, 'b', 2};
        EXPECT_NE(api.VioWrtCellStr(cells, 4, p.row, p.column, 0), 0);
        char text[3];
        std::uint16_t count = 3;
        EXPECT_NE(api.VioReadCharStr(text, count, p.row, p.column, 0), 0);
        // A refused read also sets the count to zero, so a caller that ignores the result sees no
        // characters.
        EXPECT_EQ(count, 0);
        // A bottom right corner of FFFFh is accepted and clipped elsewhere, so these refusals come
        // from the top left corner.
        EXPECT_NE(api.VioScrollUp(p.row, p.column, 0xFFFF, 0xFFFF, 1, cell, 0), 0);
        EXPECT_NE(api.VioScrollLf(p.row, p.column, 0xFFFF, 0xFFFF, 1, cell, 0), 0);
        EXPECT_NE(api.VioScrollRt(p.row, p.column, 0xFFFF, 0xFFFF, 1, cell, 0), 0);
    }
    EXPECT_EQ(screen(), before);
}

TEST_F(VioScreen, WritesRunOnIntoTheNextRowAndStopAtTheScreensEnd) {
    const std::uint8_t attr = 0x1F;
    api.VioWrtCharStrAtt("abcdef", 6, 0, 77, attr, 0);
    EXPECT_EQ(row_text(0, 77, 3), "abc");
    EXPECT_EQ(row_text(1, 0, 3), "def");
    EXPECT_EQ(machine.video().attribute(1, 2), attr);
    EXPECT_TRUE(is_pattern(1, 3));

    api.VioWrtCharStrAtt("wxyz", 4, 24, 78, attr, 0);
    EXPECT_EQ(row_text(24, 78, 2), "wx");
    EXPECT_TRUE(is_pattern(0, 0));  // nothing wrapped round to the top

    // The count far exceeds the 80 cells left from row 24, column 0, so it is clipped. Only
    // attributes change, which the character check at column 50 confirms.
    api.VioWrtNAttr(attr, 0xFFFF, 24, 0, 0);
    EXPECT_EQ(machine.video().attribute(24, 50), attr);
    EXPECT_EQ(machine.video().character(24, 50), pattern_char(24, 50));
    EXPECT_TRUE(is_pattern(23, 79));
}

TEST_F(VioScreen, WrtCharStrAttLeavesTheCursor) {
    api.VioSetCurPos(7, 7, 0);
    api.VioWrtCharStrAtt("hello", 5, 2, 2, 0x07, 0);
    EXPECT_EQ(machine.video().cursor_row(), 7);
    EXPECT_EQ(machine.video().cursor_column(), 7);
}

TEST_F(VioScreen, ScrollUpMovesRowsOfTheRectangleOnly) {
    const VioCell fill{' ', 0x70};
    // Both corners are inclusive: rows 2 to 5, columns 10 to 19. Rows 3 to 5 move to 2 to 4 and
    // row 5 takes the fill; the last four checks probe one cell beyond each side.
    api.VioScrollUp(2, 10, 5, 19, 1, fill, 0);
    for (int r = 2; r <= 4; ++r) {
        for (int c = 10; c <= 19; ++c) {
            EXPECT_EQ(machine.video().character(r, c), pattern_char(r + 1, c));
            EXPECT_EQ(machine.video().attribute(r, c), pattern_attr(r + 1, c));
        }
    }
    EXPECT_EQ(row_text(5, 10, 10), std::string(10, ' '));
    EXPECT_EQ(machine.video().attribute(5, 19), 0x70);
    EXPECT_TRUE(is_pattern(5, 9));
    EXPECT_TRUE(is_pattern(5, 20));
    EXPECT_TRUE(is_pattern(6, 10));
    EXPECT_TRUE(is_pattern(1, 10));
}

TEST_F(VioScreen, SidewaysScrollsMoveColumnsOfTheRectangleOnly) {
    const VioCell fill{'.', 0x07};
    api.VioScrollLf(4, 10, 4, 14, 1, fill, 0);
    for (int c = 10; c <= 13; ++c) {
        EXPECT_EQ(machine.video().character(4, c), pattern_char(4, c + 1));
        EXPECT_EQ(machine.video().attribute(4, c), pattern_attr(4, c + 1));
    }
    EXPECT_EQ(machine.video().character(4, 14), '.');
    EXPECT_TRUE(is_pattern(4, 15));
    EXPECT_TRUE(is_pattern(4, 9));

    // Source columns 10 to 12 overlap destination columns 12 to 14. Column 14 must hold what
    // column 12 held before the call; copying from left to right would put column 10's character
    // there instead.
    api.VioScrollRt(6, 10, 7, 14, 2, fill, 0);
    for (int r = 6; r <= 7; ++r) {
        EXPECT_EQ(row_text(r, 10, 2), "..");
        EXPECT_EQ(machine.video().character(r, 12), pattern_char(r, 10));
        EXPECT_EQ(machine.video().character(r, 14), pattern_char(r, 12));
        EXPECT_TRUE(is_pattern(r, 15));
    }
    EXPECT_TRUE(is_pattern(8, 10));
}

TEST_F(VioScreen, ScrollAllBlanksAndZeroMovesNothing) {
    const VioCell fill{' ', 0x17};
    for (auto scroll : {&OsApi::VioScrollUp, &OsApi::VioScrollLf, &OsApi::VioScrollRt}) {
        // The previous scroll blanked the rectangle, so the pattern is restored before the next
        // one is tried.
        fill_pattern();
        const auto before = screen();
        (api.*scroll)(10, 20, 12, 29, 0, fill, 0);
        EXPECT_EQ(screen(), before);
        (api.*scroll)(10, 20, 12, 29, pcsim::vio_scroll_all, fill, 0);
        for (int r = 10; r <= 12; ++r) {
            EXPECT_EQ(row_text(r, 20, 10), std::string(10, ' '));
            EXPECT_EQ(machine.video().attribute(r, 29), 0x17);
            EXPECT_TRUE(is_pattern(r, 19));
            EXPECT_TRUE(is_pattern(r, 30));
        }
        EXPECT_TRUE(is_pattern(9, 20));
        EXPECT_TRUE(is_pattern(13, 20));
    }
}

TEST_F(VioScreen, ScrollRectanglesAreClippedToTheScreen) {
    const VioCell fill{' ', 0x07};
    // The platform's idiom for "to the edge of the screen".
    api.VioScrollUp(0, 0, 0xFFFF, 0xFFFF, pcsim::vio_scroll_all, fill, 0);
    for (int r = 0; r < rows; ++r) EXPECT_EQ(row_text(r, 0, columns), std::string(columns, ' '));

    // Crossed corners are refused.
    api.VioWrtCharStrAtt("abc", 3, 3, 3, 0x07, 0);
    // The top row is one below the bottom row; the next call crosses left and right the same way.
    // The screen is blank by now, so "abc" gives the check something to lose.
    EXPECT_NE(api.VioScrollUp(5, 0, 4, 79, 0xFFFF, fill, 0), 0);
    EXPECT_NE(api.VioScrollLf(3, 5, 3, 4, 1, fill, 0), 0);
    EXPECT_EQ(row_text(3, 3, 3), "abc");
}

TEST_F(VioScreen, TeletypeOutputActsAsAConsole) {
    api.VioSetCurPos(5, 0, 0);
    // Traced: a and b fill columns 0 and 1, c replaces a, the line feed leads to row 6, column 1,
    // d goes there, and X replaces it after the backspace.
    const std::string text = "ab\rc\nd\bX\a";
    api.VioWrtTTY(text.data(), static_cast<std::uint16_t>(text.size()), 0);
    EXPECT_EQ(row_text(5, 0, 2), "cb");               // CR went back to column 0
    EXPECT_EQ(machine.video().character(6, 1), 'X');  // LF kept the column, BS stepped back
    EXPECT_EQ(machine.video().attribute(6, 1), pattern_attr(6, 1));  // attribute kept
    EXPECT_EQ(machine.video().cursor_row(), 6);
    EXPECT_EQ(machine.video().cursor_column(), 2);  // the bell printed nothing

    api.VioSetCurPos(7, 0, 0);
    api.VioWrtTTY("\b\tT", 3, 0);  // BS at column 0 stays; the tab goes to column 8
    // The pattern contains no blanks, so the eight here show that the tab writes spaces rather
    // than just moving the cursor.
    EXPECT_EQ(row_text(7, 0, 9), "        T");
}

TEST_F(VioScreen, TeletypeWrapsAndScrollsAtTheBottom) {
    api.VioSetCurPos(10, 78, 0);
    api.VioWrtTTY("abc", 3, 0);
    EXPECT_EQ(row_text(10, 78, 2), "ab");
    EXPECT_EQ(machine.video().character(11, 0), 'c');
    EXPECT_EQ(machine.video().cursor_row(), 11);
    EXPECT_EQ(machine.video().cursor_column(), 1);

    // Saved before the scroll, because row 1 is what row 0 must hold afterwards.
    const std::string top_row = row_text(1, 0, columns);
    api.VioSetCurPos(24, 79, 0);
    // y fills the last cell and the screen scrolls, taking y to row 23; z then starts the new
    // bottom row, whose other 79 cells are blank.
    api.VioWrtTTY("yz", 2, 0);
    EXPECT_EQ(row_text(0, 0, columns), top_row);  // everything moved up one row
    EXPECT_EQ(machine.video().character(23, 79), 'y');
    EXPECT_EQ(machine.video().character(24, 0), 'z');
    EXPECT_EQ(row_text(24, 1, 79), std::string(79, ' '));
    EXPECT_EQ(machine.video().cursor_row(), 24);
    EXPECT_EQ(machine.video().cursor_column(), 1);

    // A line feed on the bottom row scrolls too: z moves up to row 23 while the cursor stays on
    // row 24.
    api.VioWrtTTY("\r\n", 2, 0);
    EXPECT_EQ(machine.video().character(23, 0), 'z');
    EXPECT_EQ(machine.video().cursor_row(), 24);
    EXPECT_EQ(machine.video().cursor_column(), 0);
}

}  // namespace
