// The line editor on the screen: starting empty or from the field's text, moving, inserting,
// deleting, the keys that end editing and those it ignores, and reading a field back.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "tests/textwin/textwin_fixture.h"

namespace {

using pcsim::KeyWord;
using textwin::Field;
using textwin_test::TextWindowsTest;
namespace keys = testsupport::keys;

// Gives the key word for a character, so a script can mix typed letters with the named keys.
KeyWord ch(char c) {
    return keys::for_char(c).value();
}

// A key wait that hands out scripted keys and notes where the cursor stood at each wait; past
// its script it ends the program as a user who stopped typing would.
class FieldEditor : public TextWindowsTest {
  protected:
    // Replaces the script and installs the wait again. cursor_columns is not cleared here, so a
    // test that types two scripts finds the columns of both runs in one list.
    void keys_to_type(std::vector<KeyWord> script) {
        pending_.assign(script.begin(), script.end());
        windows.set_key_wait([this](pcsim::KBDKEYINFO& key) {
            // Noted before the check for an empty script, so the wait that ends the program is
            // recorded too.
            cursor_columns.push_back(machine.video().cursor_column());
            // terminate has to leave this function, because front() on an empty deque is
            // undefined. edit then returns script_exhausted_status, which is how a test sees that
            // no key ended the editing.
            if (pending_.empty()) machine.dos().terminate(testsupport::script_exhausted_status);
            key = {};
            key.chScan = pending_.front().scan;
            key.chChar = pending_.front().character;
            key.fbStatus = pcsim::kbd_final_char_in;
            pending_.pop_front();
        });
    }

    // Runs edit_field; returns the program's status (0 when editing ended with a key).
    int edit(const Field& field, std::uint16_t flags) {
        // When the script runs out, the assignment to key_word does not happen and it keeps its
        // earlier value. Check it only where the status is 0. The buffer is a member, so its text
        // can still be read after the program has ended.
        return pcsim::run_program(machine, [&] {
            key_word = windows.edit_field(field, buffer, flags);
            return 0;
        });
    }

    // Stops at the first NUL. Tests that care where the terminator stands compare a string of
    // fixed length instead.
    std::string buffer_text() const { return std::string(buffer); }

    // Larger than the fields edited through it, so the field and not the buffer sets the width.
    // ASmallBufferNarrowsTheField covers the other case with its own array.
    char buffer[32] = {};
    std::uint16_t key_word = 0;
    std::vector<int> cursor_columns;

  private:
    std::deque<KeyWord> pending_;
};

TEST_F(FieldEditor, TypedLettersAndEnter) {
    fill_screen();
    windows.set_viewport(3, 10, 5, 40);
    windows.set_attr(0x17);
    keys_to_type({ch('a'), ch('b'), keys::enter});
    // Field positions count from the viewport: row 3 + 1 = 4 and column 10 + 2 = 12. Ten cells
    // reach column 21, so column 22 must keep the fill's attribute.
    EXPECT_EQ(edit({1, 2, 10}, 0), 0);
    EXPECT_EQ(buffer_text(), "ab");
    // The scan code is the high byte and the character the low one: 1Ch and 0Dh for Enter.
    EXPECT_EQ(key_word, 0x1C0D);
    EXPECT_EQ(text_at(4, 12, 10), "ab        ");
    for (int c = 12; c < 22; ++c) EXPECT_EQ(attr_at(4, c), 0x17);
    EXPECT_EQ(attr_at(4, 22), 0x1E);
    // The cursor stands at 12 before 'a', at 13 before 'b' and at 14 before Enter.
    EXPECT_EQ(cursor_columns, (std::vector<int>{12, 13, 14}));
}

TEST_F(FieldEditor, EscAtOnceLeavesAnEmptyBlankedField) {
    fill_screen();
    // Without edit_from_screen the old contents of the buffer count for nothing. They are dropped
    // before the first key, and Esc does not bring them back.
    std::strcpy(buffer, "old text");
    keys_to_type({keys::esc});
    edit({0, 0, 8}, 0);
    EXPECT_EQ(buffer_text(), "");
    EXPECT_EQ(key_word, 0x011B);
    EXPECT_EQ(text_at(0, 0, 8), "        ");
}

TEST_F(FieldEditor, StartingFromTheScreenKeepsLeadingBlanksAndCutsTrailingOnes) {
    fill_screen();
    machine.video().set_cell(2, 0, ' ', 0x1E);
    machine.video().set_cell(2, 1, ' ', 0x1E);
    machine.video().set_cell(2, 2, 'x', 0x1E);
    machine.video().set_cell(2, 3, ' ', 0x1E);
    machine.video().set_cell(2, 4, ' ', 0x1E);
    const auto before = screen();
    // Differs from the 1Eh of the cells, so a cell written again with the same character would
    // still show up in the comparison below.
    windows.set_attr(0x70);
    keys_to_type({keys::enter});
    edit({2, 0, 5}, textwin::edit_from_screen);
    EXPECT_EQ(buffer_text(), "  x");
    EXPECT_EQ(screen(), before);  // not rewritten, not even recoloured
    EXPECT_EQ(cursor_columns, (std::vector<int>{0}));
}

TEST_F(FieldEditor, NulCellsOnTheScreenReadAsBlanks) {
    fill_screen();
    // Column 1 held 'b'. Copied as it stands, the NUL would end the string after "a"; read as a
    // blank it gives "a c".
    machine.video().set_cell(0, 1, 0x00, 0x07);
    keys_to_type({keys::enter});
    edit({0, 0, 3}, textwin::edit_from_screen);
    EXPECT_EQ(buffer_text(), "a c");
}

TEST_F(FieldEditor, LeftAsTheFirstKeyEndsEditing) {
    fill_screen();
    keys_to_type({keys::left});
    // The cursor starts on the first cell, and Left has nowhere to go from there.
    // CursorPadKeysActLikeTheirTwins shows that Left merely moves while the cursor is further in.
    edit({0, 0, 4}, textwin::edit_from_screen);
    EXPECT_EQ(key_word, 0x4B00);
    EXPECT_EQ(buffer_text(), "abcd");
}

TEST_F(FieldEditor, RightWalksOnePastTheFieldAndThenEnds) {
    fill_screen();
    keys_to_type({keys::right, keys::right, keys::right, keys::right});
    edit({0, 5, 3}, textwin::edit_from_screen);
    // The field covers columns 5 to 7. Three Rights bring the cursor to 8, one past the last cell,
    // and the fourth ends editing from there.
    EXPECT_EQ(cursor_columns, (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(key_word, 0x4D00);
    EXPECT_EQ(buffer_text(), "fgh");
}

TEST_F(FieldEditor, EveryEndingKeyEndsWithItsKeyWord) {
    const KeyWord ending[] = {keys::esc,  keys::tab,         keys::enter,       keys::up,
                              keys::down, keys::function(1), keys::function(5), keys::function(10)};
    for (const KeyWord key : ending) {
        keys_to_type({key});
        // Each key gets a run of its own. An ignored key would send the editor back to an empty
        // script and give script_exhausted_status, so 0 shows that the key itself ended editing.
        EXPECT_EQ(edit({0, 0, 5}, 0), 0);
        EXPECT_EQ(key_word, key.word());
    }
}

TEST_F(FieldEditor, TypingIntoAFullFieldPushesTheLastCharacterOut) {
    fill_screen();
    windows.put_field({0, 0, 5}, "abcde");
    keys_to_type({keys::right, keys::right, ch('Z'), ch('Y'), keys::enter});
    edit({0, 0, 5}, textwin::edit_from_screen);
    // Both keys are typed from column 2 on: 'Z' turns "abcde" into "abZcd" and 'Y' turns that into
    // "abZYc". First 'e' and then 'd' drop off the end.
    EXPECT_EQ(buffer_text(), "abZYc");
    EXPECT_EQ(text_at(0, 0, 6), "abZYcf");  // the cell after the field is untouched
    EXPECT_EQ(cursor_columns, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(FieldEditor, TypingAtTheEndOfTheFieldDoesNothing) {
    fill_screen();
    keys_to_type({ch('1'), ch('2'), ch('3'), ch('4'), keys::enter});
    // After "123" the cursor is one past the three cells, so '4' has no cell to go into. It is
    // dropped without ending the editing, and column 3 keeps the fill's 'd'.
    edit({0, 0, 3}, 0);
    EXPECT_EQ(buffer_text(), "123");
    EXPECT_EQ(text_at(0, 0, 4), "123d");
}

TEST_F(FieldEditor, BackspaceAndDelCloseTheGapWithABlank) {
    fill_screen();
    windows.set_attr(0x4F);
    keys_to_type({keys::right, keys::right, keys::backspace});
    // No ending key follows the Backspace, so this run ends with the script. The changed cells
    // stay on the screen, and the second run starts from them.
    edit({0, 0, 5}, textwin::edit_from_screen);
    EXPECT_EQ(text_at(0, 0, 5), "acde ");
    // The blank that fills the gap is new and takes the current attribute.
    EXPECT_EQ(attr_at(0, 4), 0x4F);
    EXPECT_EQ(attr_at(0, 0), 0x1E);  // cells before the deletion keep their colour
    EXPECT_EQ(machine.video().cursor_column(), 1);

    keys_to_type({keys::del, keys::del, keys::enter});
    // A new run puts the cursor back on column 0. The first Del turns "acde " into "cde  ", the
    // second gives "de   ", and the trailing blanks are cut from the buffer.
    edit({0, 0, 5}, textwin::edit_from_screen);
    EXPECT_EQ(text_at(0, 0, 5), "de   ");
    EXPECT_EQ(buffer_text(), "de");
}

TEST_F(FieldEditor, BackspaceAtTheStartAndDelAtTheEndChangeNothing) {
    fill_screen();
    const auto before = screen();
    // Backspace meets column 0. The three Rights then put the cursor one past the field, where Del
    // finds no character to remove.
    keys_to_type({keys::backspace, keys::right, keys::right, keys::right, keys::del});
    EXPECT_EQ(edit({0, 0, 3}, textwin::edit_from_screen), testsupport::script_exhausted_status);
    EXPECT_EQ(screen(), before);
    // Four bytes are compared so that the terminator right after the third character is checked as
    // well.
    EXPECT_EQ(std::string(buffer, 4), std::string("abc\0", 4));
}

TEST_F(FieldEditor, CharactersOutsidePrintableAsciiAreIgnored) {
    fill_screen();
    const auto before = screen();
    const KeyWord ignored[] = {{0x1E, 0x84}, {0x2E, 0x03}, keys::keypad_enter,
                               {0x47, 0x00}, {0x1E, 0x00}, {0x00, 0xFF}};
    for (const KeyWord key : ignored) {
        keys_to_type({key});
        // The exhausted status shows that the key did not end editing; the unchanged screen and
        // buffer show that it was not inserted either.
        EXPECT_EQ(edit({0, 0, 3}, textwin::edit_from_screen), testsupport::script_exhausted_status);
        EXPECT_EQ(screen(), before);
        EXPECT_EQ(std::string(buffer, 4), std::string("abc\0", 4));
    }
}

TEST_F(FieldEditor, CursorPadKeysActLikeTheirTwins) {
    fill_screen();
    // On "abcd" Right moves to column 1, Del removes 'b', the first Left returns to column 0 and
    // the second ends editing.
    keys_to_type({keys::pad_right, keys::pad_del, keys::pad_left, keys::pad_left});
    edit({0, 0, 4}, textwin::edit_from_screen);
    EXPECT_EQ(buffer_text(), "acd");
    // The key word keeps the E0h character of the pad key. It is not turned into the 4B00h of the
    // plain Left, so callers have to expect both.
    EXPECT_EQ(key_word, 0x4BE0);
}

TEST_F(FieldEditor, ScreenAndBufferStayIdenticalWhileEditing) {
    fill_screen();
    std::vector<std::string> seen;
    const std::vector<KeyWord> script = {ch('x'),   keys::left,  ch('y'),
                                         keys::del, keys::right, keys::backspace,
                                         ch(' '),   ch('z'),     keys::enter};
    std::size_t next = 0;
    // Takes the place of the fixture's wait to look at the state between keys. Reading past the
    // script throws from at() instead of ending the program.
    windows.set_key_wait([&](pcsim::KBDKEYINFO& key) {
        // While editing goes on, the buffer holds the full width with its blanks, ended at index
        // 6. The cutting of trailing blanks seen in other tests belongs to the end of editing.
        EXPECT_EQ(text_at(0, 0, 6), std::string(buffer, 6)) << "before key " << next;
        EXPECT_EQ(buffer[6], '\0');
        key = {};
        key.chScan = script.at(next).scan;
        key.chChar = script.at(next).character;
        ++next;
    });
    edit({0, 0, 6}, textwin::edit_from_screen);
    // From "abcdef" the text becomes "xabcde", "yxabcd", "yabcd ", "ybcd  ", "y bcd " and "y
    // zbcd"; Left and Right change the cursor alone.
    EXPECT_EQ(buffer_text(), "y zbcd");
    EXPECT_EQ(text_at(0, 0, 6), "y zbcd");
}

TEST_F(FieldEditor, InsertedTextTakesTheMappedAttribute) {
    read_mode(false);
    fill_screen();
    windows.set_attr(0x71);
    keys_to_type({ch('q'), keys::enter});
    edit({0, 0, 3}, textwin::edit_from_screen);
    // The mode read last is monochrome, so 71h reaches the screen as 70h. Cells that are merely
    // shifted are not mapped again.
    EXPECT_EQ(attr_at(0, 0), 0x70);
    EXPECT_EQ(attr_at(0, 1), 0x1E);  // moved right, colour and all
    EXPECT_EQ(text_at(0, 0, 4), "qabd");
}

TEST_F(FieldEditor, ASmallBufferNarrowsTheField) {
    fill_screen();
    char small[4] = {};
    keys_to_type({ch('1'), ch('2'), ch('3'), ch('4'), keys::enter});
    std::uint16_t word = 0;
    pcsim::run_program(machine, [&] {
        // Four bytes hold three characters and the NUL, so the ten-cell field acts as one of
        // three. The blanking is narrowed too, which leaves 'd' in column 3.
        word = windows.edit_field({0, 0, 10}, small, 0);
        return 0;
    });
    EXPECT_EQ(word, 0x1C0D);
    EXPECT_EQ(std::string(small), "123");
    EXPECT_EQ(text_at(0, 0, 4), "123d");
}

TEST_F(TextWindowsTest, EditFieldReadsKeysThroughKbdCharInByDefault) {
    fill_screen();
    // No key wait is set here, so the keys have to come from the machine's console.
    script({ch('o'), ch('k'), keys::tab});
    char buffer[8] = {};
    std::uint16_t word = 0;
    const int status = pcsim::run_program(machine, [&] {
        word = windows.edit_field({0, 0, 7}, buffer, 0);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(word, 0x0F09);
    EXPECT_EQ(std::string(buffer), "ok");
}

TEST_F(TextWindowsTest, ReadFieldReadsCharactersAndEndsThemWithNul) {
    fill_screen();
    windows.set_viewport(2, 70, 1, 10);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The field starts at column 70 + 5 = 75, where the fill gives (2 + 75) % 26 = 25, a 'z', and
    // then starts again at 'a'.
    windows.read_field({0, 5, 4}, buffer);
    EXPECT_EQ(std::string(buffer), "zabc");  // row 2, columns 75 to 78
    // Four characters and the NUL use indexes 0 to 4. The rest of the buffer is left alone, not
    // padded.
    EXPECT_EQ(buffer[5], '#');

    // A buffer too small for the field takes what fits and still ends with a NUL.
    char small[3];
    windows.read_field({0, 0, 10}, small);
    EXPECT_EQ(std::string(small), "uv");

    // A field that runs off the screen's end stops there.
    windows.set_viewport(24, 78, 1, 2);
    // The viewport starts at column 78 of the last row, so two cells are left: (24 + 78) % 26 = 24
    // gives 'y', then 'z'.
    windows.read_field({0, 0, 5}, buffer);
    EXPECT_EQ(std::string(buffer), "yz");
}

}  // namespace
