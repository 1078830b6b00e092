// The colour decision from TERM and NO_COLOR, and the raw input mode's flags.
#include <gtest/gtest.h>

#include "host/terminal/raw_mode.h"
#include "host/terminal/terminal_colours.h"

namespace host::terminal {
namespace {

// Hand-made inputs go straight into two functions, so neither test reads the real environment or
// needs a real terminal. The first test passes TERM and NO_COLOR as plain pointers, where null
// means unset, and compares the chosen colour mode. The second fills a termios by hand, converts
// it with raw_mode_of and checks which flags were cleared, changed or kept.
TEST(TerminalColours, DecidedFromTermAndNoColor) {
    struct Case {
        const char* term;
        const char* no_color;
        ColourMode expected;
    };
    // A prefix alone cannot decide: vt100 is monochrome, yet vt100-color and vte are colour. In
    // the same way xterm-mono and linux-m lose the colour that xterm and linux have.
    const Case cases[] = {
        {"xterm-256color", nullptr, ColourMode::colour},
        {"xterm", nullptr, ColourMode::colour},
        {"tmux-256color", nullptr, ColourMode::colour},
        {"screen", nullptr, ColourMode::colour},
        {"linux", nullptr, ColourMode::colour},
        {"xterm-kitty", nullptr, ColourMode::colour},
        {"rxvt-unicode-256color", nullptr, ColourMode::colour},
        {"vt100-color", nullptr, ColourMode::colour},
        {"xterm-256color", "", ColourMode::colour},  // an empty NO_COLOR counts as unset
        {"xterm-256color", "1", ColourMode::monochrome},
        {nullptr, nullptr, ColourMode::monochrome},
        {"", nullptr, ColourMode::monochrome},
        {"dumb", nullptr, ColourMode::monochrome},
        {"vt52", nullptr, ColourMode::monochrome},
        {"vt100", nullptr, ColourMode::monochrome},
        {"vt220", nullptr, ColourMode::monochrome},
        {"xterm-mono", nullptr, ColourMode::monochrome},
        {"linux-m", nullptr, ColourMode::monochrome},
        {"vte", nullptr, ColourMode::colour},
    };
    for (const Case& c : cases) {
        // Null prints as (unset), so a failure message tells it from an empty string.
        EXPECT_EQ(colour_mode_for(c.term, c.no_color), c.expected)
            << (c.term ? c.term : "(unset)")
            << " NO_COLOR=" << (c.no_color ? c.no_color : "(unset)");
    }
}

TEST(RawMode, KeysArriveUnprocessedAndOutputStaysProcessed) {
    termios cooked{};
    // IUTF8 is set among flags that must go, so clearing the whole word would fail the test.
    cooked.c_iflag = ICRNL | IXON | BRKINT | ISTRIP | IUTF8;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ECHO | ECHOE | ICANON | ISIG | IEXTEN;
    // Seven bits with parity differs from the expected result, so the later checks cannot pass by
    // merely copying the input.
    cooked.c_cflag = CS7 | PARENB | CREAD;
    cooked.c_cc[VMIN] = 1;
    cooked.c_cc[VTIME] = 5;
    const termios raw = raw_mode_of(cooked);
    // Without ICANON a key does not wait for Enter, and without ISIG Ctrl-C arrives as a byte
    // instead of raising a signal.
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | BRKINT | ISTRIP), 0u);
    EXPECT_EQ(raw.c_iflag & IUTF8, static_cast<tcflag_t>(IUTF8));
    // With OPOST and ONLCR kept, a newline written still goes out as carriage return and line
    // feed.
    EXPECT_EQ(raw.c_oflag, cooked.c_oflag);
    // CSIZE masks a field of several bits, so the whole field is compared.
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(raw.c_cflag & PARENB, 0u);
    EXPECT_EQ(raw.c_cflag & CREAD, static_cast<tcflag_t>(CREAD));
    // Zero in both makes a read return at once, even with no bytes. The starting values 1 and 5
    // show that both are overwritten.
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
}

}  // namespace
}  // namespace host::terminal
