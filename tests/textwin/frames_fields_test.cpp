// Frames on the viewport's outer ring in all seven styles and on the smallest viewports, and
// text written into fields.
#include <gtest/gtest.h>

#include <array>

#include "tests/textwin/textwin_fixture.h"

namespace {

using textwin::Field;
using textwin::Viewport;
using textwin_test::TextWindowsTest;

// Corners top-left, top-right, bottom-left, bottom-right, then top, left, right, bottom sides.
using FrameChars = std::array<std::uint8_t, 8>;
// A row's place in the table is the style number given to draw_frame. Row 4 alone has different
// left and right sides, so it is the one that would expose a swap of those two.
constexpr FrameChars expected_styles[7] = {
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, 0xB3, 0xC4},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA, 0xBA, 0xCD},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDF, 0xDD, 0xDE, 0xDC},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDF, 0xDB, 0xDB, 0xDC},
};

// Tells written cells from untouched ones by the fill's attribute 1Eh. Call fill_screen first and
// draw with another attribute. The rectangle must also stay one cell away from the screen's edges,
// because the cells around it are read too.
class Frames : public TextWindowsTest {
  protected:
    // Checks the frame ring of the rectangle and that the inside kept the fill pattern.
    void expect_frame(const Viewport& v, const FrameChars& chars, std::uint8_t attribute) {
        // The last row is inclusive: top 3 and height 5 give row 7.
        const int bottom = v.top + v.height - 1;
        const int right = v.left + v.width - 1;
        for (int r = v.top; r <= bottom; ++r) {
            for (int c = v.left; c <= right; ++c) {
                SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
                // A corner lies on two sides at once, so the corners are tested before the sides
                // below. In the other order a corner would be expected to hold a side's character.
                const bool top = r == v.top, low = r == bottom, lft = c == v.left, rgt = c == right;
                std::uint8_t want = 0;
                if (top && lft)
                    want = chars[0];
                else if (top && rgt)
                    want = chars[1];
                else if (low && lft)
                    want = chars[2];
                else if (low && rgt)
                    want = chars[3];
                else if (top)
                    want = chars[4];
                else if (lft)
                    want = chars[5];
                else if (rgt)
                    want = chars[6];
                else if (low)
                    want = chars[7];
                // Zero marks a cell inside the ring. No entry of expected_styles is zero, so it
                // cannot be mistaken for a frame character.
                if (want == 0) {
                    EXPECT_EQ(attr_at(r, c), 0x1E);
                } else {
                    EXPECT_EQ(char_at(r, c), want);
                    EXPECT_EQ(attr_at(r, c), attribute);
                }
            }
        }
        // The cells around the rectangle are untouched.
        for (int c = v.left - 1; c <= right + 1; ++c) {
            EXPECT_EQ(attr_at(v.top - 1, c), 0x1E);
            EXPECT_EQ(attr_at(bottom + 1, c), 0x1E);
        }
        EXPECT_EQ(attr_at(v.top, v.left - 1), 0x1E);
        EXPECT_EQ(attr_at(v.top, right + 1), 0x1E);
    }
};

TEST_F(Frames, EveryStyleDrawsItsRingAndShrinksTheViewport) {
    for (std::uint16_t style = 0; style < 7; ++style) {
        SCOPED_TRACE(testing::Message() << "style " << style);
        fill_screen();
        // Set again for each style because draw_frame shrinks the viewport; otherwise the next
        // ring would be drawn inside the last one.
        windows.set_viewport(3, 5, 5, 12);
        windows.set_attr(0x17);
        EXPECT_TRUE(windows.draw_frame(0x03, style));
        expect_frame({3, 5, 5, 12}, expected_styles[style], 0x03);
        // One cell goes on each side: top and left rise by 1, height and width fall by 2.
        EXPECT_EQ(windows.viewport(), (Viewport{4, 6, 3, 10}));
        // The frame's attribute is an argument of the call and does not replace the current one.
        EXPECT_EQ(windows.get_attr(), 0x17);
    }
}

TEST_F(Frames, ThreeRowsGiveOneRowOfSidesAndAnEightColumnInside) {
    fill_screen();
    windows.set_viewport(10, 20, 3, 10);
    windows.draw_frame(0x70, 2);
    expect_frame({10, 20, 3, 10}, expected_styles[2], 0x70);
    // Rows 10 and 12 and columns 20 and 29 belong to the ring, which leaves row 11 with columns 21
    // to 28.
    EXPECT_EQ(windows.viewport(), (Viewport{11, 21, 1, 8}));
}

TEST_F(Frames, TwoByTwoIsFourCornersAndNoInside) {
    fill_screen();
    windows.set_viewport(10, 20, 2, 2);
    windows.draw_frame(0x70, 1);
    expect_frame({10, 20, 2, 2}, expected_styles[1], 0x70);
    // The viewport ends up 0 by 0 here. shrink_viewport behaves differently and leaves a height or
    // width of 2 as it is.
    EXPECT_EQ(windows.viewport(), (Viewport{11, 21, 0, 0}));
}

TEST_F(Frames, TooSmallAViewportOrAnUnknownStyleDrawsNothing) {
    fill_screen();
    const auto before = screen();
    // One row, one column and nothing at all: a ring needs at least two cells each way. A refusal
    // must leave the viewport alone too.
    const Viewport refused[] = {{10, 20, 1, 10}, {10, 20, 10, 1}, {10, 20, 0, 0}};
    for (const Viewport& v : refused) {
        windows.set_viewport(v.top, v.left, v.height, v.width);
        EXPECT_FALSE(windows.draw_frame(0x70, 1));
        EXPECT_EQ(windows.viewport(), v);
    }
    windows.set_viewport(5, 5, 5, 5);
    // 7 is the first number past the styles. The 5 by 5 viewport is large enough, so the style
    // alone causes the refusal.
    EXPECT_FALSE(windows.draw_frame(0x70, 7));
    EXPECT_EQ(windows.viewport(), (Viewport{5, 5, 5, 5}));
    EXPECT_EQ(screen(), before);
}

TEST_F(Frames, AFrameOnAMonochromeModeUsesTheMappedAttribute) {
    read_mode(false);
    fill_screen();
    windows.set_viewport(0, 0, 3, 3);
    // Checked cell by cell because expect_frame would look at row -1 and column -1 around this
    // rectangle.
    windows.draw_frame(0x71, 1);
    EXPECT_EQ(attr_at(0, 0), 0x70);
    EXPECT_EQ(attr_at(2, 2), 0x70);
}

TEST_F(Frames, TextInTheShrunkViewportUsesTheCurrentAttribute) {
    fill_screen();
    windows.set_viewport(4, 0, 3, 14);
    windows.set_attr(0x07);
    windows.draw_frame(0x03, 1);
    // The frame takes the outer ring of the 3 by 14 viewport, so the inside is row 5, columns 1 to
    // 12: exactly the twelve characters written.
    windows.put_field({0, 0, 12}, "000000012345");
    EXPECT_EQ(text_at(5, 1, 12), "000000012345");
    // Text takes the 07h set before the frame was drawn, while the border beside it has the
    // frame's own 03h.
    EXPECT_EQ(attr_at(5, 1), 0x07);
    EXPECT_EQ(attr_at(5, 0), 0x03);
}

TEST_F(TextWindowsTest, FieldsArePlacedRelativeToTheViewport) {
    fill_screen();
    const Field field{2, 3, 5};
    windows.set_viewport(10, 20, 5, 30);
    windows.set_attr(0x30);
    // Parks the cursor away from both fields. Writing a field must not move it, as the last two
    // checks show.
    api.VioSetCurPos(24, 0, 0);
    windows.put_field(field, "Hello");
    EXPECT_EQ(text_at(12, 23, 5), "Hello");
    EXPECT_EQ(attr_at(12, 23), 0x30);
    windows.set_viewport(0, 0, 25, 80);
    // The same Field lands on row 12, column 23 in the first viewport and on row 2, column 3 in
    // this one. It holds no screen position of its own.
    windows.put_field(field, "World");
    EXPECT_EQ(text_at(2, 3, 5), "World");
    EXPECT_EQ(machine.video().cursor_row(), 24);
    EXPECT_EQ(machine.video().cursor_column(), 0);
}

TEST_F(TextWindowsTest, PutFieldCutsAtTheWidthAndDoesNotPad) {
    fill_screen();
    windows.put_field({5, 0, 4}, "truncated");
    // Four characters fit, and column 4 keeps the fill's letter: 5 + 4 = 9 is 'j'.
    EXPECT_EQ(text_at(5, 0, 5), "trunj");  // the fifth cell keeps its letter
    windows.put_field({6, 0, 10}, "ab");
    EXPECT_EQ(text_at(6, 0, 4), "abij");
    EXPECT_EQ(attr_at(6, 1), 0x07);
    // Cells past the end of the text keep their colour as well as their letter, so a shorter text
    // does not wipe out a longer one.
    EXPECT_EQ(attr_at(6, 2), 0x1E);
}

TEST_F(TextWindowsTest, PutFieldBufferWritesTheWholeWidth) {
    fill_screen();
    const char buffer[6] = {'x', '\0', 'y', ' ', 'z', 'q'};
    windows.set_attr(0x4F);
    // Unlike put_field, this does not stop at a NUL but writes it as a cell. The width of five
    // still leaves out the sixth character, 'q'.
    windows.put_field_buffer({3, 2, 5}, buffer);
    EXPECT_EQ(text_at(3, 2, 5), std::string("x\0y z", 5));
    EXPECT_EQ(attr_at(3, 6), 0x4F);
    EXPECT_EQ(char_at(3, 7), 'k');
    // A buffer shorter than the field writes what it holds.
    windows.put_field_buffer({4, 0, 10}, std::span<const char>(buffer, 1));
    EXPECT_EQ(text_at(4, 0, 2), "xf");
}

TEST_F(TextWindowsTest, SetFieldAttrRecoloursAndKeepsTheCharacters) {
    fill_screen();
    windows.set_viewport(5, 5, 2, 10);
    // Covers row 5 + 1 = 6 and columns 5 + 2 = 7 to 10; the cells at 6 and 11 are its untouched
    // neighbours.
    windows.set_field_attr({1, 2, 4}, 0x8C);
    EXPECT_EQ(text_at(6, 7, 4), "nopq");
    for (int c = 7; c < 11; ++c) EXPECT_EQ(attr_at(6, c), 0x8C);
    EXPECT_EQ(attr_at(6, 6), 0x1E);
    EXPECT_EQ(attr_at(6, 11), 0x1E);
    // Reading the mode changes no cell, so the attribute has to be set again before the mapping
    // shows: 8Ch becomes 8Fh, with the top bit kept.
    read_mode(false);
    windows.set_field_attr({1, 2, 4}, 0x8C);
    EXPECT_EQ(attr_at(6, 7), 0x8F);  // still blinking on a monochrome screen
}

}  // namespace
