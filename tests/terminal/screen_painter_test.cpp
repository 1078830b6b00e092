// The screen painter and the attribute looks: exact bytes for small changes, colours with red
// and blue swapped, bright and blinking text, the monochrome-compatible looks, and a full
// paint that a terminal model turns back into the screen it came from.
#include "host/terminal/screen_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/terminal/cell_style.h"
#include "host/terminal/cp437.h"

namespace host::terminal {
namespace {

using pcsim::Video;

// A screen in memory for the tests to draw on, kept as the painter's input: two bytes a cell,
// character then attribute, row after row. It starts as spaces in attribute 0x07 with the cursor
// at the start of the bottom row, which is why so many expected strings below end with a move to
// row 25.
class Screen {
  public:
    Screen() {
        for (int row = 0; row < Video::rows; ++row) {
            for (int column = 0; column < Video::columns; ++column) set(row, column, ' ', 0x07);
        }
    }
    void set(int row, int column, std::uint8_t character, std::uint8_t attribute) {
        // With 80 columns, row 5, column 10 is cell 410, so its character goes to byte 820 and its
        // attribute to byte 821. The tests that read cells() back compute the same index.
        const auto index = static_cast<std::size_t>((row * Video::columns + column) * 2);
        cells_[index] = character;
        cells_[index + 1] = attribute;
    }
    // There is no wrapping or clipping: text that passes column 79 runs on into the next row,
    // because the rows lie one after another in the array.
    void write(int row, int column, std::string_view text, std::uint8_t attribute) {
        for (const char c : text) set(row, column++, static_cast<std::uint8_t>(c), attribute);
    }
    // The position is not checked against the screen, so a test can put the cursor on row 25, one
    // below the last, to have it hidden.
    void cursor(int row, int column) {
        cursor_row_ = row;
        cursor_column_ = column;
    }
    // `rows` is the height of the terminal to paint on, not of this screen, which keeps its 25
    // rows. Passing 24 makes the painter leave one row out.
    ScreenImage image(ColourMode mode = ColourMode::colour, int rows = Video::rows) const {
        return {cells_, cursor_row_, cursor_column_, mode, rows};
    }
    const Video::Cells& cells() const { return cells_; }

  private:
    Video::Cells cells_{};
    int cursor_row_ = 24;
    int cursor_column_ = 0;
};

// Returns the bytes of this one paint. The painter is taken by reference because it remembers what
// it has drawn: a second call with the same painter gives just the differences.
std::string paint(ScreenPainter& painter, const Screen& screen,
                  ColourMode mode = ColourMode::colour) {
    std::string out;
    painter.paint(screen.image(mode), out);
    return out;
}

// A painter that has already drawn `screen`.
ScreenPainter painted(const Screen& screen, ColourMode mode = ColourMode::colour) {
    // The bytes of the first, full paint are dropped here; what matters is the painter's memory of
    // them, so that the next paint in a test holds nothing but the change under test.
    ScreenPainter painter;
    paint(painter, screen, mode);
    return painter;
}

// With no earlier look to compare with, the sequence has to start from a reset (0) and then name
// the whole look.
std::string sgr_from_unknown(std::uint8_t attribute, ColourMode mode) {
    std::string out;
    append_style_change(std::nullopt, style_of(attribute, mode), out);
    return out;
}

// The change between two known looks, which needs no reset and is empty when they are the same.
std::string sgr_between(std::uint8_t from, std::uint8_t to, ColourMode mode) {
    std::string out;
    append_style_change(style_of(from, mode), style_of(to, mode), out);
    return out;
}

// The low four bits of an attribute give the foreground, the next three the background and the top
// bit blinking. Bit 0 of a colour is blue and bit 2 red, while the terminal numbers them the other
// way round. So 0x71 has foreground 1, which becomes 4 (34), on background 7 (47); 0x8C has bright
// 4, which becomes bright 1 (91), on black (40), with 5 for the blinking.
TEST(CellStyle, ColourAttributesWithRedAndBlueSwapped) {
    struct Case {
        std::uint8_t attribute;
        std::string_view sgr;
    };
    const Case cases[] = {
        {0x07, "\x1b[0;37;40m"},    // light grey on black
        {0x01, "\x1b[0;34;40m"},    // blue
        {0x02, "\x1b[0;32;40m"},    // green
        {0x03, "\x1b[0;36;40m"},    // cyan
        {0x04, "\x1b[0;31;40m"},    // red
        {0x05, "\x1b[0;35;40m"},    // magenta
        {0x06, "\x1b[0;33;40m"},    // brown
        {0x0F, "\x1b[0;97;40m"},    // bright white
        {0x09, "\x1b[0;94;40m"},    // light blue
        {0x0C, "\x1b[0;91;40m"},    // light red
        {0x17, "\x1b[0;37;44m"},    // light grey on blue
        {0x30, "\x1b[0;30;46m"},    // black on cyan
        {0x71, "\x1b[0;34;47m"},    // blue on light grey
        {0x40, "\x1b[0;30;41m"},    // black on red
        {0x8C, "\x1b[0;91;40;5m"},  // blinking bright red
        {0x8A, "\x1b[0;92;40;5m"},  // blinking bright green
    };
    for (const Case& c : cases) {
        // The attribute is cast for the message because a std::uint8_t would be printed as a
        // character.
        EXPECT_EQ(sgr_from_unknown(c.attribute, ColourMode::colour), c.sgr)
            << static_cast<int>(c.attribute);
    }
}

// The monochrome looks use bold (1), reverse (7) and blinking (5) and name no colours. Attribute
// 0x01 looks like plain 0x07, and 0xFF combines the three in the order 1, 7, 5.
TEST(CellStyle, MonochromeAttributes) {
    struct Case {
        std::uint8_t attribute;
        std::string_view sgr;
        bool hidden;
    };
    const Case cases[] = {
        {0x07, "\x1b[0m", false},     {0x70, "\x1b[0;7m", false},   {0x0F, "\x1b[0;1m", false},
        {0x8F, "\x1b[0;1;5m", false}, {0x7F, "\x1b[0;1;7m", false}, {0xFF, "\x1b[0;1;7;5m", false},
        {0x00, "\x1b[0m", true},      {0x01, "\x1b[0m", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sgr_from_unknown(c.attribute, ColourMode::monochrome), c.sgr)
            << static_cast<int>(c.attribute);
        // Attributes 0x00 and 0x07 give the same sequence, so the hidden flag is what tells them
        // apart. No escape sequence hides the text; the painter has to send a blank in its place.
        EXPECT_EQ(style_of(c.attribute, ColourMode::monochrome).hidden, c.hidden)
            << static_cast<int>(c.attribute);
    }
}

// Turning something off uses its own code (22 for bold, 25 for blinking, 27 for reverse), so the
// rest of the look survives. From 0x70 to 0x8F bold comes on, reverse goes off and blinking comes
// on, which gives 1;27;5.
TEST(CellStyle, ChangesNameOnlyWhatDiffers) {
    EXPECT_EQ(sgr_between(0x07, 0x07, ColourMode::colour), "");
    EXPECT_EQ(sgr_between(0x07, 0x0F, ColourMode::colour), "\x1b[97m");
    EXPECT_EQ(sgr_between(0x07, 0x17, ColourMode::colour), "\x1b[44m");
    EXPECT_EQ(sgr_between(0x0F, 0x8F, ColourMode::colour), "\x1b[5m");
    EXPECT_EQ(sgr_between(0x8C, 0x0C, ColourMode::colour), "\x1b[25m");
    EXPECT_EQ(sgr_between(0x07, 0x71, ColourMode::colour), "\x1b[34;47m");
    EXPECT_EQ(sgr_between(0x0F, 0x07, ColourMode::monochrome), "\x1b[22m");
    EXPECT_EQ(sgr_between(0x07, 0x70, ColourMode::monochrome), "\x1b[7m");
    EXPECT_EQ(sgr_between(0x70, 0x8F, ColourMode::monochrome), "\x1b[1;27;5m");
    // Attributes that look the same on a monochrome screen need no change.
    EXPECT_EQ(sgr_between(0x07, 0x03, ColourMode::monochrome), "");
    // From one mode to the other the look is set from a reset.
    std::string out;
    // The colour look has set 37 and 40, and the monochrome look names no colours that could
    // replace them, so without the reset they would stay in force.
    append_style_change(style_of(0x07, ColourMode::colour), style_of(0x07, ColourMode::monochrome),
                        out);
    EXPECT_EQ(out, "\x1b[0m");
}

TEST(ScreenPainter, FullPaintClearsDrawsEveryCellOnceAndPlacesTheCursor) {
    Screen screen;
    screen.write(0, 0, "Kestrune", 0x06);
    ScreenPainter painter;
    const std::string out = paint(painter, screen);
    // Searching backwards from position 0 can match just at the start, so this tests a prefix.
    // Attribute 0x06 is red plus green, 33 on the terminal; the blanks after the title need 37
    // alone, as their background is still black.
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J\x1b[?25l\x1b[H\x1b[0;33;40mKestrune\x1b[37m ", 0), 0u)
        << testing::PrintToString(out.substr(0, 60));
    // One attribute change after the title, then nothing but cells and the move to the start
    // of each row (a terminal wider than 80 columns does not wrap there), until the cursor
    // goes to row 25, column 1 and is shown.
    std::size_t row_moves = 0;
    // Rows 2 to 9 take four bytes each and rows 10 to 25 five, 112 bytes in all.
    for (int row = 2; row <= 25; ++row) row_moves += ("\x1b[" + std::to_string(row) + "H").size();
    // The exact total, 27 + 8 + 5 + 1992 + 112 + 11 = 2155 bytes, leaves no room for a cell sent
    // twice or a needless attribute change. Counting one byte a cell works because the screen
    // holds only ASCII.
    EXPECT_EQ(out.size(), std::string("\x1b[0m\x1b[2J\x1b[?25l\x1b[H\x1b[0;33;40m").size() + 8 +
                              std::string("\x1b[37m").size() + (2000 - 8) + row_moves +
                              std::string("\x1b[25H\x1b[?25h").size());
    EXPECT_TRUE(out.ends_with("\x1b[25H\x1b[?25h"));
}

// Not even the hiding and showing of the cursor may be sent when there is nothing to draw.
TEST(ScreenPainter, NothingChangedNothingSent) {
    Screen screen;
    ScreenPainter painter = painted(screen);
    EXPECT_EQ(paint(painter, screen), "");
}

// Screen positions count from 0 and the terminal's from 1, so row 5, column 10 is addressed as
// 6;11. The cursor is hidden before drawing, then put back in its place and shown.
TEST(ScreenPainter, OnlyChangedCellsAreSent) {
    Screen screen;
    ScreenPainter painter = painted(screen);
    screen.set(5, 10, 'X', 0x07);
    EXPECT_EQ(paint(painter, screen), "\x1b[?25l\x1b[6;11HX\x1b[25H\x1b[?25h");
}

// The unchanged space between X and Y costs one byte, less than any cursor move. After Y the
// cursor stands at column 13, so Z at column 40 is reached by moving 27 to the right. W starts a
// row, where the column can be left out of the address.
TEST(ScreenPainter, ShortGapsAreRewrittenLongOnesSkipped) {
    Screen screen;
    ScreenPainter painter = painted(screen);
    screen.set(5, 10, 'X', 0x07);
    screen.set(5, 12, 'Y', 0x07);
    screen.set(5, 40, 'Z', 0x07);
    screen.set(6, 0, 'W', 0x07);
    EXPECT_EQ(paint(painter, screen), "\x1b[?25l\x1b[6;11HX Y\x1b[27CZ\x1b[7HW\x1b[25H\x1b[?25h");
}

// The blank at column 11 is on blue and was already drawn. Rewriting it would take a change to
// blue and one back around the space, so the three bytes that move one column right are shorter.
TEST(ScreenPainter, GapInAnotherLookIsSkippedNotRewritten) {
    Screen screen;
    screen.set(5, 11, ' ', 0x17);
    ScreenPainter painter = painted(screen);
    screen.set(5, 10, 'X', 0x07);
    screen.set(5, 12, 'Y', 0x07);
    EXPECT_EQ(paint(painter, screen), "\x1b[?25l\x1b[6;11HX\x1b[CY\x1b[25H\x1b[?25h");
}

// The look left by one paint is remembered for the next: the second string starts from blinking
// light red, so it names 97 and 25 and no background. The two spaces after "Stopped" cover the
// last letters of the longer word.
TEST(ScreenPainter, AttributesAreSentOnlyWhenTheyChange) {
    Screen screen;
    ScreenPainter painter = painted(screen);
    screen.write(4, 64, "Recording", 0x8C);
    EXPECT_EQ(paint(painter, screen), "\x1b[?25l\x1b[5;65H\x1b[91;5mRecording\x1b[25H\x1b[?25h");
    screen.write(4, 64, "Stopped  ", 0x0F);
    EXPECT_EQ(paint(painter, screen), "\x1b[?25l\x1b[5;65H\x1b[97;25mStopped  \x1b[25H\x1b[?25h");
}

// The two numbers first differ at their eighth digit, in column 9, so three digits are sent from
// terminal column 10.
TEST(ScreenPainter, CounterUpdateIsSmall) {
    Screen screen;
    screen.write(5, 2, "0000524288", 0x07);
    ScreenPainter painter = painted(screen);
    screen.write(5, 2, "0000524544", 0x07);
    EXPECT_EQ(paint(painter, screen), "\x1b[?25l\x1b[6;10H544\x1b[25H\x1b[?25h");
}

// With no cell to draw, the cursor is moved without being hidden first. Row and column 1 are the
// terminal's defaults, so the top left corner needs no numbers.
TEST(ScreenPainter, CursorMovesAloneWhenOnlyItChanged) {
    Screen screen;
    ScreenPainter painter = painted(screen);
    screen.cursor(2, 4);
    EXPECT_EQ(paint(painter, screen), "\x1b[3;5H");
    screen.cursor(0, 0);
    EXPECT_EQ(paint(painter, screen), "\x1b[H");
}

// Drawing column 9 leaves the terminal's cursor at column 10, just where it belongs, so no move
// follows the x.
TEST(ScreenPainter, CursorStaysWhereTheLastCellLeftIt) {
    Screen screen;
    screen.cursor(3, 10);
    ScreenPainter painter = painted(screen);
    screen.set(3, 9, 'x', 0x07);
    EXPECT_EQ(paint(painter, screen), "\x1b[?25l\x1b[4;10Hx\x1b[?25h");
}

// Coming back needs no move either: the terminal's cursor was hidden but never left row 25, column
// 1.
TEST(ScreenPainter, CursorOffTheScreenIsHidden) {
    Screen screen;
    ScreenPainter painter = painted(screen);
    screen.cursor(25, 0);
    EXPECT_EQ(paint(painter, screen), "\x1b[?25l");
    screen.cursor(24, 0);
    EXPECT_EQ(paint(painter, screen), "\x1b[?25h");
}

// After a character in the last column, terminals differ on where the cursor is, so the painter
// must not count on the wrap even though B belongs at the very next position.
TEST(ScreenPainter, AfterTheLastColumnThePositionIsAddressedAgain) {
    Screen screen;
    ScreenPainter painter = painted(screen);
    screen.set(3, 79, 'A', 0x07);
    screen.set(4, 0, 'B', 0x07);
    EXPECT_EQ(paint(painter, screen), "\x1b[?25l\x1b[4;80HA\x1b[5HB\x1b[25H\x1b[?25h");
}

// Each of these characters takes one column however many bytes its UTF-8 form has, so no move is
// needed between them. Character 0x00 is drawn as a blank.
TEST(ScreenPainter, GlyphsAreCodePage437) {
    Screen screen;
    ScreenPainter painter = painted(screen);
    screen.set(1, 0, 0xC4, 0x07);
    screen.set(1, 1, 0x10, 0x07);
    screen.set(1, 2, 0x00, 0x07);
    EXPECT_EQ(paint(painter, screen), "\x1b[?25l\x1b[2H─► \x1b[25H\x1b[?25h");
}

// The A is in attribute 0x00, so a space goes out instead, with no attribute change since that
// look is otherwise plain. The B in 0x70 then needs reverse.
TEST(ScreenPainter, MonochromeNonDisplayCellsAreBlank) {
    Screen screen;
    ScreenPainter painter = painted(screen, ColourMode::monochrome);
    screen.set(0, 0, 'A', 0x00);
    screen.set(0, 1, 'B', 0x70);
    EXPECT_EQ(paint(painter, screen, ColourMode::monochrome),
              "\x1b[?25l\x1b[H \x1b[7mB\x1b[25H\x1b[?25h");
}

// A full paint sends at least one byte for each of the 2000 cells, hence the lower bound. After
// invalidate() the same screen must give the very same bytes, so nothing remembered may leak into
// a repaint.
TEST(ScreenPainter, ModeChangeAndInvalidateRepaintEverything) {
    Screen screen;
    ScreenPainter painter = painted(screen);
    const std::string mono = paint(painter, screen, ColourMode::monochrome);
    EXPECT_EQ(mono.rfind("\x1b[0m\x1b[2J", 0), 0u);
    EXPECT_GT(mono.size(), 2000u);
    painter.invalidate();
    const std::string again = paint(painter, screen, ColourMode::monochrome);
    EXPECT_EQ(again, mono);
}

// A terminal model of just what the painter sends: CUP, CUF, SGR, cursor visibility, clear
// and printable UTF-8 text, with the pending wrap of the last column.
class TerminalModel {
  public:
    explicit TerminalModel(int rows = Video::rows) : rows_(rows) {}
    // Takes whole paints: an escape sequence cut off at the end of `bytes` fails the test.
    // Position, look and contents carry over between calls, as they do on a terminal.
    void feed(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (bytes[i] == '\x1b') {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[');
                // The parameters run up to the first byte from 0x40 to 0x7E, which names the
                // control: "6;11H" is passed on as "6;11" and 'H'.
                std::size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
                ASSERT_LT(end, bytes.size());
                control(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
                continue;
            }
            // The first byte of a UTF-8 character gives its length; a box-drawing line starts with
            // 0xE2 and so takes three bytes. The whole character is then printed as one cell.
            std::size_t length = 1;
            const auto lead = static_cast<unsigned char>(bytes[i]);
            if (lead >= 0xF0) {
                length = 4;
            } else if (lead >= 0xE0) {
                length = 3;
            } else if (lead >= 0xC0) {
                length = 2;
            }
            print(bytes.substr(i, length));
            i += length;
        }
    }
    // The view points into the model's own string, so it holds until that cell is printed again or
    // the screen is cleared.
    std::string_view glyph(int row, int column) const {
        return glyphs_[static_cast<std::size_t>(row * Video::columns + column)];
    }
    struct Look {
        // -1 means that no colour has been set since the last reset, which is not the same as
        // black (0).
        int foreground = -1;
        int background = -1;
        bool bold = false;
        bool reverse = false;
        bool blink = false;
        friend bool operator==(const Look&, const Look&) = default;
    };
    const Look& look(int row, int column) const {
        return looks_[static_cast<std::size_t>(row * Video::columns + column)];
    }
    int row() const { return row_; }
    int column() const { return column_; }
    bool cursor_visible() const { return cursor_visible_; }

  private:
    void control(std::string_view parameters, char final_byte) {
        // Gives the parameter at position `field`, counted from 0, or the fallback when it is
        // missing or empty. For "6;11" field 1 is 11; for "25" it is the fallback, so "25H" means
        // column 1.
        const auto number = [&](std::size_t field, int fallback) {
            std::size_t start = 0;
            for (std::size_t f = 0; f < field; ++f) {
                start = parameters.find(';', start);
                if (start == std::string_view::npos) return fallback;
                ++start;
            }
            const std::size_t end = parameters.find(';', start);
            // For the last field `end` is npos and the length comes out huge; substr cuts it to
            // what is there.
            const std::string_view text = parameters.substr(start, end - start);
            return text.empty() ? fallback : std::stoi(std::string(text));
        };
        switch (final_byte) {
            case 'H':
                row_ = number(0, 1) - 1;
                column_ = number(1, 1) - 1;
                break;
            case 'C':
                column_ += number(0, 1);
                break;
            case 'm':
                // The fallback -1 marks the end of the list, which works because real codes are
                // never negative.
                for (std::size_t field = 0;; ++field) {
                    const int code = number(field, -1);
                    if (code < 0) break;
                    apply_sgr(code);
                }
                break;
            case 'J':
                // Looks and cursor are left alone, so the painter has to move to the top and
                // redraw the cells itself.
                for (auto& glyph : glyphs_) glyph.assign(1, ' ');
                break;
            case 'h':
            case 'l':
                if (parameters == "?25") cursor_visible_ = final_byte == 'h';
                break;
            default:
                // A control the model does not know fails the test instead of being skipped, so a
                // new one in the painter has to be added here too.
                FAIL() << "unexpected control " << final_byte;
        }
    }
    void apply_sgr(int code) {
        if (code == 0) {
            look_ = Look{};
        } else if (code == 1 || code == 22) {
            look_.bold = code == 1;
        } else if (code == 5 || code == 25) {
            look_.blink = code == 5;
        } else if (code == 7 || code == 27) {
            look_.reverse = code == 7;
        } else if (code >= 30 && code <= 37) {
            look_.foreground = code - 30;
        } else if (code >= 90 && code <= 97) {
            // Bright colours become 8 to 15, the numbering that CellStyle is compared in: 91 gives
            // 9. Bold is kept apart from them.
            look_.foreground = code - 90 + 8;
        } else if (code >= 40 && code <= 47) {
            look_.background = code - 40;
        } else {
            ADD_FAILURE() << "unexpected SGR " << code;
        }
    }
    void print(std::string_view glyph) {
        ASSERT_LT(row_, rows_) << "printed below the last row";
        // Here the pending wrap is enforced: printing in column 79 leaves column_ at 80, and
        // another character before a cursor move fails.
        ASSERT_LT(column_, Video::columns) << "printed past the last column";
        const auto index = static_cast<std::size_t>(row_ * Video::columns + column_);
        glyphs_[index] = std::string(glyph);
        looks_[index] = look_;
        ++column_;
    }

    // The arrays are sized for the full screen even when rows_ is 24; the check in print() keeps
    // the last row unused then.
    std::array<std::string, Video::rows * Video::columns> glyphs_;
    std::array<Look, Video::rows * Video::columns> looks_;
    Look look_;
    int rows_;
    int row_ = 0;
    int column_ = 0;
    bool cursor_visible_ = true;
};

TEST(ScreenPainter, SuccessivePaintsRebuildTheScreenOnATerminal) {
    Screen screen;
    for (int row = 0; row < Video::rows; ++row) {
        for (int column = 0; column < Video::columns; ++column) {
            // Both values wrap at 256, so the pattern mixes control characters, letters and
            // upper-half glyphs with many attributes.
            screen.set(row, column, static_cast<std::uint8_t>(row * 7 + column * 3),
                       static_cast<std::uint8_t>(row * 16 + column));
        }
    }
    ScreenPainter painter;
    TerminalModel terminal;
    terminal.feed(paint(painter, screen));
    // Scattered changes of characters and attributes, then a second paint.
    for (int i = 0; i < 300; ++i) {
        // Row and column repeat together only after 400 steps, so the 300 changes hit 300
        // different cells.
        const int row = (i * 7) % Video::rows;
        const int column = (i * 13) % Video::columns;
        screen.set(row, column, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 5));
    }
    // The last column is the hard place for the cursor: it must end on column 79, not in the
    // pending wrap after it.
    screen.cursor(12, 79);
    terminal.feed(paint(painter, screen));

    for (int row = 0; row < Video::rows; ++row) {
        for (int column = 0; column < Video::columns; ++column) {
            const auto index = static_cast<std::size_t>((row * Video::columns + column) * 2);
            EXPECT_EQ(terminal.glyph(row, column), Cp437::utf8(screen.cells()[index]))
                << row << "," << column;
            const CellStyle style = style_of(screen.cells()[index + 1], ColourMode::colour);
            // In colour mode brightness comes from the colour number, so bold or reverse turning
            // up in the model would be an error.
            const TerminalModel::Look expected{.foreground = style.foreground,
                                               .background = style.background,
                                               .bold = false,
                                               .reverse = false,
                                               .blink = style.blink};
            EXPECT_EQ(terminal.look(row, column), expected) << row << "," << column;
        }
    }
    EXPECT_EQ(terminal.row(), 12);
    EXPECT_EQ(terminal.column(), 79);
    EXPECT_TRUE(terminal.cursor_visible());
}

// The lines of a notice: the text between its cursor moves, after the clearing prefix.
std::vector<std::string> notice_lines(const std::string& notice) {
    // The 4 is the length of the clearing sequence. The first line must follow it directly, as a
    // cursor move there would give an empty first line.
    std::string text = notice.substr(notice.find("\x1b[2J") + 4);
    std::vector<std::string> lines;
    while (true) {
        const auto move = text.find("\x1b[");
        lines.push_back(text.substr(0, move));
        if (move == std::string::npos) break;
        // The search for 'H' starts at the move, so it finds the move's own end and not a letter
        // in the text.
        text = text.substr(text.find('H', move) + 1);
    }
    return lines;
}

TEST(SizeNotice, WrapsByWordsToAnyWidthThenShortensAndAtWorstSaysTheSize) {
    struct Case {
        int columns;
        int rows;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {79, 23, {"Please enlarge the terminal to at least 80 x 24 (now 79 x 23). Ctrl-C quits."}},
        {40,
         20,
         {"Please enlarge the terminal to at least", "80 x 24 (now 40 x 20). Ctrl-C quits."}},
        {20,
         6,
         {"Please enlarge the", "terminal to at least", "80 x 24 (now 20 x", "6). Ctrl-C quits."}},
        // Too few rows for the sentence: the short form, with how to quit while it fits.
        {20, 2, {"80x24 needed, Ctrl-C", "quits"}},
        {8, 9, {"80x24", "needed,", "Ctrl-C", "quits"}},
        {20, 1, {"80x24 needed"}},
        {8, 3, {"80x24 ne"}},
        {1, 1, {"8"}},
    };
    for (const Case& c : cases) {
        const auto lines = notice_lines(size_notice(c.columns, c.rows));
        EXPECT_EQ(lines, c.lines) << c.columns << " x " << c.rows;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), static_cast<std::size_t>(c.columns));
        }
    }
}

TEST(SizeNotice, SaysWhatSizeIsNeededAndHowToQuit) {
    const std::string notice = size_notice(79, 20);
    EXPECT_TRUE(notice.ends_with(
        "Please enlarge the terminal to at least 80 x 24 (now 79 x 20). Ctrl-C quits."));
    // Lines are placed by cursor moves, so the notice holds no newline. At 79 columns the sentence
    // of 76 characters stays on one line, which lets the check above match it whole.
    EXPECT_EQ(notice.find('\n'), std::string::npos);
    EXPECT_NE(notice.find("\x1b[2J"), std::string::npos);
}

// ---- a terminal of 24 rows ----

// Text on every row but those listed, which are left blank (in a look of their own, which a
// dropped row loses with it).
Screen screen_with_blank_rows(std::initializer_list<int> blank_rows) {
    Screen screen;
    for (int row = 0; row < Video::rows; ++row) {
        if (std::find(blank_rows.begin(), blank_rows.end(), row) != blank_rows.end()) {
            for (int column = 0; column < Video::columns; ++column)
                screen.set(row, column, ' ', 0x71);
        } else {
            // The row's number in its text, and an attribute that differs from row to row, make a
            // misplaced row show up.
            screen.write(row, 0, "row " + std::to_string(row), static_cast<std::uint8_t>(row + 1));
        }
    }
    return screen;
}

// Each terminal row shows the screen row the fit puts there, glyph and look.
void expect_shows_without(const TerminalModel& terminal, const Screen& screen, int dropped) {
    for (int row = 0; row < Video::rows - 1; ++row) {
        // Rows above the dropped one stay put and those below move up by one: with row 20 dropped,
        // terminal row 19 shows row 19 and terminal row 20 shows row 21. Dropping row 24 moves
        // nothing.
        const int screen_row = row < dropped ? row : row + 1;
        for (int column = 0; column < Video::columns; ++column) {
            const auto index = static_cast<std::size_t>((screen_row * Video::columns + column) * 2);
            ASSERT_EQ(terminal.glyph(row, column), Cp437::utf8(screen.cells()[index]))
                << "terminal row " << row << ", column " << column;
            const CellStyle style = style_of(screen.cells()[index + 1], ColourMode::colour);
            EXPECT_EQ(terminal.look(row, column).background, style.background)
                << "terminal row " << row << ", column " << column;
        }
    }
}

TEST(ScreenPainter, On24RowsABlankRowIsLeftOutAndTheRestKeepTheirOrder) {
    Screen screen = screen_with_blank_rows({7, 20});
    screen.cursor(22, 5);
    ScreenPainter painter;
    TerminalModel terminal(24);
    std::string out;
    painter.paint(screen.image(ColourMode::colour, 24), out);
    terminal.feed(out);
    // The blank row nearest the bottom goes; the cursor moves up with its row.
    expect_shows_without(terminal, screen, 20);
    EXPECT_EQ(terminal.row(), 21);
    EXPECT_EQ(terminal.column(), 5);
    EXPECT_TRUE(terminal.cursor_visible());

    // Row 20 gets text: row 7, still blank, goes instead, and the rows between move down.
    screen.write(20, 0, "now text", 0x07);
    out.clear();
    painter.paint(screen.image(ColourMode::colour, 24), out);
    terminal.feed(out);
    expect_shows_without(terminal, screen, 7);
    EXPECT_EQ(terminal.row(), 21);

    // Row 20 blank again: row 7 stays out, so nothing else moves.
    for (int column = 0; column < Video::columns; ++column) screen.set(20, column, ' ', 0x71);
    out.clear();
    painter.paint(screen.image(ColourMode::colour, 24), out);
    // The eight cells that held the text are what changed. Going back to dropping row 20 would
    // shift rows 8 to 20 again and send far more.
    EXPECT_LT(out.size(), 400u) << "only row 20's cells are sent";
    terminal.feed(out);
    expect_shows_without(terminal, screen, 7);
}

TEST(ScreenPainter, On24RowsTheCursorsRowIsKeptAndWithoutABlankRowTheBottomOneGoes) {
    Screen screen = screen_with_blank_rows({3, 9});
    // Row 9 is the blank row nearest the bottom and would otherwise go; row 3 goes in its place,
    // and the cursor's row 9 becomes terminal row 8.
    screen.cursor(9, 40);  // on a blank row: that row stays
    ScreenPainter painter;
    TerminalModel terminal(24);
    std::string out;
    painter.paint(screen.image(ColourMode::colour, 24), out);
    terminal.feed(out);
    expect_shows_without(terminal, screen, 3);
    EXPECT_EQ(terminal.row(), 8);
    EXPECT_TRUE(terminal.cursor_visible());

    const Screen full = screen_with_blank_rows({});
    Screen parked = full;
    // With no blank row to drop, the bottom one goes even though the cursor is on it, and the
    // cursor has no place left to be shown. The same painter is used on purpose: row 3, left out
    // before, now has text and must come back.
    parked.cursor(24, 0);
    out.clear();
    painter.paint(parked.image(ColourMode::colour, 24), out);
    terminal.feed(out);
    expect_shows_without(terminal, parked, 24);
    EXPECT_FALSE(terminal.cursor_visible());
}

TEST(ScreenPainter, From24To25RowsAndBackTheTerminalIsRedrawnWhole) {
    const Screen screen = screen_with_blank_rows({7});
    ScreenPainter painter;
    std::string short_paint;
    painter.paint(screen.image(ColourMode::colour, 24), short_paint);
    std::string full_paint;
    painter.paint(screen.image(ColourMode::colour, 25), full_paint);
    ScreenPainter fresh;
    // A change of height must make the painter forget what it drew: its bytes equal those of a
    // painter that has drawn nothing, and the return to 24 rows below repeats its very first
    // paint.
    EXPECT_EQ(full_paint, paint(fresh, screen));
    std::string again;
    painter.paint(screen.image(ColourMode::colour, 24), again);
    EXPECT_EQ(again, short_paint);
}

}  // namespace
}  // namespace host::terminal
