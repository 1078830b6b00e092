// The current viewport and attribute, the monochrome mapping, clearing, growing and shrinking.
#include <gtest/gtest.h>

#include "tests/textwin/textwin_fixture.h"

namespace {

using textwin::Viewport;
using textwin_test::TextWindowsTest;

TEST_F(TextWindowsTest, StartsWithTheWholeScreenAndLightGrey) {
    // A new object is needed because the fixture's constructor has already read the mode into
    // windows.
    textwin::TextWindows fresh(api);
    EXPECT_EQ(fresh.viewport(), (Viewport{0, 0, 25, 80}));
    EXPECT_EQ(fresh.get_attr(), 0x07);
    EXPECT_EQ(fresh.window_count(), 0u);
    EXPECT_EQ(fresh.video_mode().col, 0);  // zeros until the program reads the mode

    fresh.set_viewport(3, 4, 5, 6);
    std::uint16_t top = 0, left = 0, height = 0, width = 0;
    // The results come back as top, left, height, width. Four different values make any swap
    // visible.
    fresh.get_viewport(top, left, height, width);
    EXPECT_EQ(top, 3);
    EXPECT_EQ(left, 4);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(width, 6);
}

// An attribute as the program sets it and the one a monochrome mode shows for it.
struct MappedAttribute {
    std::uint8_t colour;
    std::uint8_t mono;
};

TEST_F(TextWindowsTest, MonochromeModesMapAttributesAndColourModesKeepThem) {
    // Background 1 turns black while 3 and 4 turn to 7: 17h gives 07h, 30h gives 70h and 4Fh gives
    // 7Fh. The top bit does not pass through in every case: 8Ah gives 8Fh, but F7h gives 70h and
    // 88h gives 07h.
    const MappedAttribute worked[] = {
        {0x07, 0x07}, {0x70, 0x70}, {0x71, 0x70}, {0x30, 0x70}, {0x17, 0x07}, {0x03, 0x07},
        {0x1F, 0x0F}, {0x0F, 0x0F}, {0x8A, 0x8F}, {0x8C, 0x8F}, {0x4F, 0x7F}, {0x00, 0x07},
        {0x11, 0x07}, {0x77, 0x70}, {0xF7, 0x70}, {0x88, 0x07}, {0xFF, 0xFF}, {0x06, 0x07},
    };
    for (const MappedAttribute& value : worked) {
        SCOPED_TRACE(testing::Message() << std::hex << int{value.colour});
        // map_attr goes by the mode read last, so the same object gives both answers in turn.
        read_mode(true);
        EXPECT_EQ(windows.map_attr(value.colour), value.colour);
        read_mode(false);
        EXPECT_EQ(windows.map_attr(value.colour), value.mono);
    }
}

TEST_F(TextWindowsTest, ClearBlanksTheViewportInTheMappedAttribute) {
    fill_screen();
    windows.set_viewport(5, 10, 2, 3);
    windows.set_attr(0x71);
    api.VioSetCurPos(20, 20, 0);
    // Read after set_attr on purpose: the mapping happens when cells are written. They get 70h
    // while get_attr still returns the 71h that was set.
    read_mode(false);
    windows.clear_viewport();
    for (int r = 5; r <= 6; ++r) {
        EXPECT_EQ(text_at(r, 10, 3), "   ");
        EXPECT_EQ(attr_at(r, 12), 0x70);
        // The viewport covers rows 5 and 6 and columns 10 to 12. Columns 9 and 13 and rows 4 and 7
        // are the neighbours that must keep the fill.
        EXPECT_EQ(attr_at(r, 13), 0x1E);
        EXPECT_EQ(attr_at(r, 9), 0x1E);
    }
    EXPECT_EQ(attr_at(4, 10), 0x1E);
    EXPECT_EQ(attr_at(7, 10), 0x1E);
    EXPECT_EQ(machine.video().cursor_row(), 20);
    EXPECT_EQ(windows.get_attr(), 0x71);
}

TEST_F(TextWindowsTest, ClearOfOneCellBlanksExactlyOneCell) {
    fill_screen();
    const auto before = screen();
    windows.set_viewport(12, 40, 1, 1);
    windows.clear_viewport();
    auto expected = before;
    // A snapshot has two bytes to a cell, the character first, and 80 cells to a row: (12 * 80 +
    // 40) * 2 = 2000.
    const std::size_t at = (12 * 80 + 40) * 2;
    expected[at] = ' ';
    // The attribute of a new TextWindows, since none is set in this test.
    expected[at + 1] = 0x07;
    EXPECT_EQ(screen(), expected);
}

TEST_F(TextWindowsTest, ClearOfAnEmptyViewportTouchesNothing) {
    fill_screen();
    const auto before = screen();
    // One measure is zero and the other is the full screen's, here and then the other way round,
    // so either zero alone has to stop the clearing.
    windows.set_viewport(0, 0, 0, 80);
    windows.clear_viewport();
    windows.set_viewport(0, 0, 25, 0);
    windows.clear_viewport();
    EXPECT_EQ(screen(), before);
}

struct ViewportChange {
    Viewport before;
    Viewport after;
};

TEST_F(TextWindowsTest, GrowWidensWhereTheTopAndLeftEdgesAllow) {
    // Growing moves an edge out by one and adds two to the size, and rows and columns decide
    // separately. A height of 23 may grow, as 23 + 2 = 25 still fits; 24 would need 26 rows and
    // stays.
    const ViewportChange cases[] = {
        {{5, 10, 3, 20}, {4, 9, 5, 22}},   // room on every side
        {{0, 10, 3, 20}, {0, 9, 3, 22}},   // at the top: rows alone
        {{5, 0, 3, 20}, {4, 0, 5, 20}},    // at the left: columns alone
        {{1, 1, 24, 79}, {1, 1, 24, 79}},  // as high as rows - 1, as wide as columns - 1
        {{1, 1, 23, 78}, {0, 0, 25, 80}},  // exactly rows - 2 and columns - 2
        {{1, 1, 0, 0}, {0, 0, 2, 2}},
    };
    for (const ViewportChange& change : cases) {
        const Viewport& v = change.before;
        windows.set_viewport(v.top, v.left, v.height, v.width);
        windows.grow_viewport();
        EXPECT_EQ(windows.viewport(), change.after)
            << v.top << "," << v.left << "," << v.height << "," << v.width;
    }
}

TEST_F(TextWindowsTest, GrowDoesNothingBeforeTheModeIsRead) {
    textwin::TextWindows fresh(api);
    fresh.set_viewport(5, 5, 3, 3);
    // The mode record still holds zeros, which leave no room to grow into. Read the mode first.
    fresh.grow_viewport();
    EXPECT_EQ(fresh.viewport(), (Viewport{5, 5, 3, 3}));
}

TEST_F(TextWindowsTest, ShrinkNarrowsWhileAtLeastOneCellRemains) {
    // A height or width needs at least 3 to shrink, since 3 - 2 leaves one cell. At 2 it stays,
    // along with its edge, while the other direction may still shrink.
    const ViewportChange cases[] = {
        {{5, 10, 5, 20}, {6, 11, 3, 18}},
        {{5, 10, 2, 20}, {5, 11, 2, 18}},  // height 2: only the columns
        {{5, 10, 7, 2}, {6, 10, 5, 2}},    // width 2: only the rows
        {{5, 10, 3, 3}, {6, 11, 1, 1}},
        {{5, 10, 1, 1}, {5, 10, 1, 1}},
        {{0, 0, 25, 80}, {1, 1, 23, 78}},
    };
    for (const ViewportChange& change : cases) {
        const Viewport& v = change.before;
        windows.set_viewport(v.top, v.left, v.height, v.width);
        windows.shrink_viewport();
        EXPECT_EQ(windows.viewport(), change.after)
            << v.top << "," << v.left << "," << v.height << "," << v.width;
    }
}

}  // namespace
