// The editor screen after start-up against its golden fixture, on colour and monochrome
// adapters; the information page and its Esc; the scrolling of the instructions list.
#include <gtest/gtest.h>

#include <map>

#include "tests/editor/editor_test_support.h"
#include "tests/support/scripted_console.h"

namespace editor_test {
namespace {

namespace keys = testsupport::keys;
using testsupport::script_exhausted_status;
using testsupport::ScriptedConsole;

// Compares the whole captured screen with the wanted image. Every difference is printed in one
// message, and because the check is an EXPECT the calling test goes on after a mismatch.
void expect_screen(pcsim::Machine& machine, const ScreenImage& wanted) {
    const std::vector<std::string> differences =
        screen_differences(capture_screen(machine), wanted);
    EXPECT_TRUE(differences.empty()) << testing::PrintToString(differences);
}

TEST(EditorScreen, AfterStartUpMatchesTheGoldenScreenCellByCell) {
    EditorRun run;
    // The single Esc leaves the information page shown at start-up. With no key left, the run ends
    // with the exhausted status, so the screen is examined after run() has returned.
    ScriptedConsole console({keys::esc});
    run.machine.set_console(&console);
    EXPECT_EQ(run.run(), script_exhausted_status);
    expect_screen(run.machine, load_screen_fixture("start_screen.txt"));
    // The cursor stays parked at the bottom left while the editor waits for keys.
    EXPECT_EQ(run.machine.video().cursor_row(), 24);
    EXPECT_EQ(run.machine.video().cursor_column(), 0);
    EXPECT_TRUE(run.machine.faults().empty());
}

TEST(EditorScreen, OnAMonochromeAdapterTheSameLayoutUsesTheMappedAttributes) {
    EditorRun run;
    // Set before run(), so the start-up drawing already meets the monochrome adapter.
    run.machine.video().set_colour(false);
    run.console.key(keys::esc).then([&] {
        expect_screen(run.machine, [] {
            // Colour attribute to what a monochrome-compatible screen shows.
            const std::map<char, char> mono{{0x07, 0x07}, {0x06, 0x07}, {0x03, 0x07}, {0x30, 0x70},
                                            {0x71, 0x70}, {0x17, 0x07}, {0x0F, 0x0F}};
            // The colour fixture is translated instead of keeping a second one: 0x30 and 0x71 both
            // become 0x70, while 0x0F stays. An attribute missing from the map makes at() throw,
            // so a new colour in the fixture needs an entry here.
            ScreenImage image = load_screen_fixture("start_screen.txt");
            for (std::string& row : image.attributes) {
                for (char& attribute : row) attribute = mono.at(attribute);
            }
            return image;
        }());
    });
    // No digitizer is wired: the editor asks first.
    run.console.key(keys::insert).key(*keys::for_char('y')).pause_ms(10).then([&] {
        EXPECT_EQ(run.status_word(), "Recording");
        // 0x8F is the bright attribute 0x0F with the blink bit 0x80 added.
        EXPECT_EQ(run.attr_at(4, 64), 0x8F);  // still blinking
    });
    // The position is set to 0 by hand, so that Enter plays from a known offset whatever the
    // recording left there.
    run.console.key(keys::space).then([&] { run.editor.state().position = 0; });
    run.console.key(keys::enter).then([&] {
        EXPECT_EQ(run.status_word(), "Playing  ");
        EXPECT_EQ(run.attr_at(4, 72), 0x8F);
    });
    EXPECT_EQ(run.run(), script_exhausted_status);
    // The checks sit in callbacks that run only when the script reaches them, so an unfinished
    // script would have skipped some.
    EXPECT_TRUE(run.console.exhausted());
}

// Rows 2 to 24 as the information page shows them.
void expect_information_page(EditorRun& run) {
    EXPECT_EQ(run.text_at(2, 0, 80),
              " This program is designed to allow the user to create and edit digitized voice  ");
    EXPECT_EQ(run.text_at(12, 0, 38), " the <Up arrow> and <Down arrow> keys.");
    EXPECT_EQ(run.text_at(24, 0, 80), std::string(49, ' ') + "Press <Esc> for editor screen  ");
    for (int row = 2; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            // The colour changes at column 40, before the text does: the Esc hint starts at column
            // 49, so nine blanks already carry 0x03.
            const std::uint8_t wanted = row == 24 && column >= 40 ? 0x03 : 0x71;
            // ASSERT stops at the first wrong cell instead of reporting up to 1,840 of them. It
            // leaves only this helper, so the calling test continues.
            ASSERT_EQ(run.attr_at(row, column), wanted) << row << "," << column;
        }
    }
    // The title and the line under it stay visible.
    EXPECT_EQ(run.text_at(0, 0, 8), "Kestrune");
    EXPECT_EQ(run.attr_at(1, 79), 0x06);
}

TEST(InformationPage, IsShownAtStartUpAndOnlyEscLeavesIt) {
    EditorRun run;
    // F1, Enter, Insert, a letter and Down are read by the page and do nothing.
    ScriptedConsole console({keys::function(1), keys::enter, keys::insert, *keys::for_char('a'),
                             keys::down, keys::tab});
    run.machine.set_console(&console);
    EXPECT_EQ(run.run(), script_exhausted_status);
    expect_information_page(run);
    // Insert and Enter start recording and playing on the editor screen, and Down scrolls its
    // list. A stopped transport and a top line of 0 show that none of them got past the page.
    EXPECT_EQ(run.editor.state().transport, editor::TransportMode::Stopped);
    EXPECT_EQ(run.editor.state().key_list_top, 0);
    EXPECT_EQ(run.editor.windows().window_count(), 1u);
}

TEST(InformationPage, F1ShowsItAgainAndEscPutsTheScreenBackAsItWas) {
    EditorRun run;
    ScreenImage before;
    // Down scrolls the list first, so the captured screen differs from the start-up one. Redrawing
    // the start-up screen after Esc would therefore not pass.
    run.console.key(keys::esc).key(keys::down).then([&] { before = capture_screen(run.machine); });
    run.console.key(keys::function(1)).then([&] { expect_information_page(run); });
    run.console.key(*keys::for_char('q')).key(keys::esc).then([&] {
        expect_screen(run.machine, before);
        EXPECT_EQ(run.machine.video().cursor_row(), 24);
        EXPECT_EQ(run.machine.video().cursor_column(), 0);
        EXPECT_EQ(run.editor.windows().window_count(), 0u);
    });
    // The first Esc left the page; the program did not end.
    EXPECT_EQ(run.run(), script_exhausted_status);
    EXPECT_TRUE(run.console.exhausted());
}

TEST(InstructionsList, UpAndDownScrollWithinLines0To26) {
    struct Case {
        const char* name;
        int downs;
        int ups;
        std::uint16_t top;
        // Columns 71 to 79 of this row belong to the small box, which leaves 41 to 70 for the
        // text.
        const char* row_10;  // cut to 30 columns
        const char* row_23;
    };
    const Case cases[] = {
        {"Up at the top", 0, 3, 0, "<F1> = Information screen     ",
         "<Pg Up> = Offset - 8192 bytes         "},
        {"Down five times", 5, 0, 5, "<F4> = Save current data      ",
         "<0> - <9> = Set marker                "},
        {"Down thirteen times", 13, 0, 13, "<Pg Up> = Offset - 8192 bytes ",
         "<F10> = Edit marker comments          "},
        {"Down twenty times", 20, 0, 13, "<Pg Up> = Offset - 8192 bytes ",
         "<F10> = Edit marker comments          "},
        {"down to the end and back up", 13, 13, 0, "<F1> = Information screen     ",
         "<Pg Up> = Offset - 8192 bytes         "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Esc has to come first, since the information page would swallow the arrow keys.
        std::vector<pcsim::KeyWord> script{keys::esc};
        script.insert(script.end(), static_cast<std::size_t>(c.downs), keys::down);
        script.insert(script.end(), static_cast<std::size_t>(c.ups), keys::up);
        EditorRun run;
        ScriptedConsole console(script);
        run.machine.set_console(&console);
        EXPECT_EQ(run.run(), script_exhausted_status);
        EXPECT_EQ(run.editor.state().key_list_top, c.top);
        EXPECT_EQ(run.text_at(10, 41, 30), c.row_10);
        EXPECT_EQ(run.text_at(23, 41, 38), c.row_23);
        // The small box with "More:" stays whole.
        EXPECT_EQ(run.text_at(10, 71, 9), "\xB3More:\x18\x19\xB3");
        // In code page 437 these bytes are a lower left corner, a horizontal line and a junction
        // at column 79.
        EXPECT_EQ(run.text_at(11, 71, 9), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB4");
        for (int row = 10; row < 24; ++row) EXPECT_EQ(run.attr_at(row, 41), 0x17);
    }
}

TEST(InstructionsList, WithTheLastLinesShownEveryRowHoldsItsLine) {
    EditorRun run;
    ScriptedConsole console({keys::esc, keys::down, keys::down, keys::down, keys::down, keys::down,
                             keys::down, keys::down, keys::down, keys::down, keys::down, keys::down,
                             keys::down, keys::down});
    run.machine.set_console(&console);
    EXPECT_EQ(run.run(), script_exhausted_status);
    const char* const wanted[] = {
        "<Pg Up> = Offset - 8192 bytes ",         "<Pg Dn> = Offset + 8192 bytes ",
        "<Home> = Go to offset zero            ", "<End> = Go to end of file             ",
        "<Ctrl end> = Truncate at current pos. ", "<0> - <9> = Set marker                ",
        "<Alt 0> - <Alt 9> = Go to marker      ", "<F5> = Change `begin' marker #        ",
        "<F6> = Change `end' marker #          ", "<Tab> = Play marked section           ",
        "<F7> = Copy marked section to file    ", "<F8> = Paste file at `begin' marker   ",
        "<F9> = Erase marked section           ", "<F10> = Edit marker comments          ",
    };
    for (int row = 0; row < 14; ++row) {
        const std::string line = wanted[row];
        // The length of each wanted line sets the width compared: 30 columns beside the small box
        // in the first two rows, 38 below it.
        EXPECT_EQ(run.text_at(10 + row, 41, static_cast<int>(line.size())), line);
    }
}

}  // namespace
}  // namespace editor_test
