// The three standard boxes: their placement for short and long texts, the one-second message
// that leaves typed keys queued, the progress box left up, and the yes/no question.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/textwin/textwin_fixture.h"

namespace {

using pcsim::KeyWord;
using textwin::Viewport;
using textwin_test::TextWindowsTest;
namespace keys = testsupport::keys;

// Boxes are opened on a simulated screen and read back cell by cell as characters and attributes.
// Most tests fill the screen with a known background first, so that both the box and the cells
// around it can be checked, and then compare what is left after the box closes. A progress box
// stays until pop_window, while the message box and the question block the caller, so those are
// observed from callbacks that run during the wait. The yes/no tests run once for each kind of
// screen.
struct Placement {
    int text_length;
    // Both columns are inclusive and belong to the frame.
    int box_left;
    int box_right;
};

class Boxes : public TextWindowsTest {
  protected:
    // Checks the box that a text of `n` characters gives: frame, blanks and the text.
    void expect_box(const std::string& text, int left, int right) {
        const int n = static_cast<int>(text.size());
        // These are the double-line frame characters of code page 437: four corners, then CD for
        // the horizontal and BA for the vertical edge.
        EXPECT_EQ(char_at(10, left), 0xC9);
        EXPECT_EQ(char_at(10, right), 0xBB);
        EXPECT_EQ(char_at(12, left), 0xC8);
        EXPECT_EQ(char_at(12, right), 0xBC);
        EXPECT_EQ(char_at(10, left + 1), 0xCD);
        EXPECT_EQ(char_at(11, left), 0xBA);
        EXPECT_EQ(char_at(11, right), 0xBA);
        EXPECT_EQ(char_at(11, left + 1), ' ');
        // A frame column and a blank stand on each side, so the box is four columns wider than its
        // text.
        EXPECT_EQ(text_at(11, left + 2, n), text);
        EXPECT_EQ(char_at(11, right - 1), ' ');
        for (int c = left; c <= right; ++c) {
            for (int r = 10; r <= 12; ++r) EXPECT_EQ(attr_at(r, c), 0x70) << r << "," << c;
        }
        // A box of full width has no neighbour at column -1 or 80, so the background is checked
        // only where a cell exists.
        if (left > 0) {
            EXPECT_EQ(attr_at(11, left - 1), 0x1E);
        }
        if (right < 79) {
            EXPECT_EQ(attr_at(11, right + 1), 0x1E);
        }
        EXPECT_EQ(attr_at(9, left), 0x1E);
        EXPECT_EQ(attr_at(13, left), 0x1E);
    }
};

TEST_F(Boxes, TheBoxIsCentredOnRowsTenToTwelve) {
    // Ten characters need 14 columns, and (80 - 14) / 2 = 33 gives 33 to 46. With 73 characters 3
    // columns are left over, and the odd one goes to the right: 1 on the left, 2 on the right.
    const Placement placements[] = {{10, 33, 46}, {73, 1, 77}, {76, 0, 79}, {1, 37, 41}};
    for (const Placement& p : placements) {
        SCOPED_TRACE(testing::Message() << p.text_length << " characters");
        fill_screen();
        std::string text;
        // The changing letters make a shifted or cut text show up, which one repeated character
        // would not.
        for (int i = 0; i < p.text_length; ++i) text += static_cast<char>('A' + i % 26);
        windows.progress_box(text);
        expect_box(text, p.box_left, p.box_right);
        // The viewport is the inside of the frame, blanks included: for ten characters 46 - 33 - 1
        // = 12 columns in the single row 11.
        EXPECT_EQ(windows.viewport(),
                  (Viewport{11, static_cast<std::uint16_t>(p.box_left + 1), 1,
                            static_cast<std::uint16_t>(p.box_right - p.box_left - 1)}));
        EXPECT_EQ(windows.get_attr(), 0x70);
        windows.pop_window();
    }
}

TEST_F(Boxes, TheTenCharacterTextStandsInColumns35To44) {
    fill_screen();
    windows.progress_box("0123456789");
    // Fixed columns are used here, independent of the left edge that expect_box works from.
    EXPECT_EQ(text_at(11, 35, 10), "0123456789");
    EXPECT_EQ(char_at(11, 34), ' ');
    EXPECT_EQ(char_at(11, 45), ' ');
}

TEST_F(Boxes, ATextTooLongForTheScreenIsCutToTheWidestBox) {
    fill_screen();
    const std::string text(90, 'L');
    windows.progress_box(text);
    // The limit is 80 - 4 = 76 characters, so the last 14 of the 90 are dropped.
    expect_box(std::string(76, 'L'), 0, 79);
    windows.pop_window();
}

TEST_F(Boxes, BeforeTheModeIsReadTheBoxesAssumeEightyColumns) {
    // A new object on the same api, on which read_mode is not called, so the width of 80 has to be
    // its default.
    textwin::TextWindows fresh(api);
    fill_screen();
    fresh.progress_box("0123456789");
    expect_box("0123456789", 33, 46);
    fresh.pop_window();
}

TEST_F(Boxes, ProgressBoxStaysUpUntilPopped) {
    fill_screen();
    const auto before = screen();
    api.VioSetCurPos(24, 0, 0);
    // This differs from the 0x70 of the box, so the check after the pop can tell a restored
    // attribute from a leftover one.
    windows.set_attr(0x17);
    windows.progress_box("Loading file...");
    EXPECT_EQ(windows.window_count(), 1u);
    // The cursor was parked outside the box and must not move when a progress box opens.
    EXPECT_EQ(machine.video().cursor_row(), 24);
    windows.pop_window();
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(windows.get_attr(), 0x17);
    EXPECT_EQ(windows.viewport(), textwin::TextWindows::initial_viewport);
}

TEST_F(Boxes, MessageBoxShowsForOneSecondAndLeavesTypedKeysQueued) {
    fill_screen();
    const auto before = screen();
    api.VioSetCurPos(24, 0, 0);
    script({keys::enter, keys::esc});
    // The space is pushed directly and the other two keys come from the script. The reads below
    // expect the space first.
    machine.keyboard().push_key(keys::space);
    std::string shown;
    // Time is taken from the simulated machine's clock, so the limits do not depend on the speed
    // of the host. The upper one allows 10 ms beyond the second.
    const pcsim::Clocks start = machine.now();
    windows.message_box("File saved.");
    const pcsim::Clocks shown_for = machine.now() - start;
    EXPECT_GE(shown_for, pcsim::clocks_from_ms(1000));
    EXPECT_LT(shown_for, pcsim::clocks_from_ms(1010));
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(windows.window_count(), 0u);
    EXPECT_EQ(machine.video().cursor_row(), 24);

    pcsim::KBDKEYINFO key;
    // Getting all three keys back in order shows that the message box consumed none.
    for (const KeyWord expected : {keys::space, keys::enter, keys::esc}) {
        api.KbdCharIn(key, pcsim::KbdWait::wait, 0);
        EXPECT_EQ(key.chScan, expected.scan);
    }
}

TEST_F(Boxes, MessageBoxIsVisibleWhileItWaits) {
    fill_screen();
    // A console that looks at the screen each time the machine shows it.
    struct Watcher final : pcsim::HostConsole {
        // It supplies no keys, so the box has to close by itself.
        void pump_input(pcsim::Machine&, int) override {}
        void video_changed(pcsim::Machine&) override {
            if (box_visible()) ++shown;
        }
        // The local struct cannot reach the fixture's members, so the check is handed in as a
        // function that captures the test.
        std::function<bool()> box_visible;
        int shown = 0;
    } watcher;
    watcher.box_visible = [this] { return text_at(11, 35, 10) == "0123456789"; };
    machine.set_console(&watcher);
    windows.message_box("0123456789");
    // Only a lower bound is checked, because the number of screen updates during the wait is not
    // part of the rule.
    EXPECT_GT(watcher.shown, 0);
    EXPECT_NE(text_at(11, 35, 10), "0123456789");
}

struct Answer {
    KeyWord key;
    bool yes;
};

// The parameter goes to read_mode and selects the colour or the monochrome screen.
class YesNo : public Boxes, public ::testing::WithParamInterface<bool> {};

TEST_P(YesNo, OnlyYWithOrWithoutShiftAnswersYes) {
    read_mode(GetParam());
    // The scan code 0x15 is shared by y, Y and Ctrl-Y, so the answer has to depend on the
    // character.
    const Answer answers[] = {
        {{0x15, 'y'}, true}, {{0x15, 'Y'}, true},  {{0x31, 'n'}, false},
        {keys::esc, false},  {keys::enter, false}, {{0x15, 0x19}, false},  // Ctrl-Y
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(testing::Message() << std::hex << answer.key.word());
        fill_screen();
        const auto before = screen();
        api.VioSetCurPos(24, 5, 0);
        windows.set_attr(0x17);
        windows.set_viewport(2, 3, 4, 5);
        // No cursor position is -1, so the checks fail if the key wait is never called.
        int cursor_row = -1;
        int cursor_column = -1;
        bool box_shown = false;
        // This stands in for the keyboard and runs while the box is open. It records what is on
        // screen then, because the box is gone when ask_yes_no returns.
        windows.set_key_wait([&](pcsim::KBDKEYINFO& key) {
            cursor_row = machine.video().cursor_row();
            cursor_column = machine.video().cursor_column();
            box_shown = text_at(11, 35, 10) == "Save file?";
            key = {};
            key.chScan = answer.key.scan;
            key.chChar = answer.key.character;
            key.fbStatus = pcsim::kbd_final_char_in;
        });
        pcsim::KBDKEYINFO main_key;
        EXPECT_EQ(windows.ask_yes_no("Save file?", main_key), answer.yes);
        // The caller also gets the key itself, which tells Esc from n although both answer false.
        EXPECT_EQ(main_key.chChar, answer.key.character);
        EXPECT_TRUE(box_shown);
        EXPECT_EQ(cursor_row, 11);
        EXPECT_EQ(cursor_column, 45);  // the blank just after the text
        EXPECT_EQ(screen(), before);
        EXPECT_EQ(machine.video().cursor_row(), 24);
        EXPECT_EQ(machine.video().cursor_column(), 5);
        EXPECT_EQ(windows.get_attr(), 0x17);
        // The odd attribute, viewport and cursor set before the question must all come back,
        // whatever the answer.
        EXPECT_EQ(windows.viewport(), (Viewport{2, 3, 4, 5}));
    }
}

TEST_P(YesNo, TheBoxUsesTheMappedAttributeAndTheKeyComesFromTheKeyboard) {
    read_mode(GetParam());
    fill_screen();
    const auto before = screen();
    script({{0x15, 'Y'}});
    machine.set_console(console.get());
    std::uint8_t box_attr = 0;
    windows.set_key_wait([&](pcsim::KBDKEYINFO& key) {
        // "Quit?" takes columns 37 to 41, so column 40 lies on the text. It is sampled before the
        // key is read, while the box still stands.
        box_attr = attr_at(11, 40);
        api.KbdCharIn(key, pcsim::KbdWait::wait, 0);
    });
    pcsim::KBDKEYINFO main_key;
    EXPECT_TRUE(windows.ask_yes_no("Quit?", main_key));
    EXPECT_EQ(box_attr, 0x70);  // 70h maps to itself on both kinds of screen
    EXPECT_EQ(screen(), before);
}

INSTANTIATE_TEST_SUITE_P(ColourAndMonochrome, YesNo, ::testing::Bool(), [](const auto& test_info) {
    return test_info.param ? "Colour" : "Monochrome";
});

}  // namespace
