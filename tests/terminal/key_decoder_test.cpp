// The key decoder against the byte sequences that xterm, tmux, VTE, kitty, rxvt and the Linux
// console send for the keys the programs use, whole, split across reads and byte by byte.
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace host::terminal {
namespace {

using pcsim::KeyWord;

// A view without a copy: the text must outlive the span. In this file it is used up within the
// `feed` call.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Returns only the events this call produced. The decoder keeps a begun sequence, so a second call
// with the same decoder continues where the first one stopped.
std::vector<KeyEvent> decode(KeyDecoder& decoder, std::string_view bytes) {
    std::vector<KeyEvent> events;
    decoder.feed(as_bytes(bytes), events);
    return events;
}

// Uses a fresh decoder and discards it, so a sequence left incomplete at the end yields nothing
// and cannot disturb a later case.
std::vector<KeyEvent> decode(std::string_view bytes) {
    KeyDecoder decoder;
    return decode(decoder, bytes);
}

// Scan code in the high byte, character in the low one: 0x1E61 is scan code 0x1E with the
// character 'a'. Keys without a character, such as 0x3B00 for F1, have 0 in the low byte.
KeyEvent key(std::uint16_t word) {
    return KeyEvent::of(
        KeyWord{static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF)});
}

// Events are compared as text, so a failure shows both key lists in readable form. Typing a,
// Ctrl-C, b gives " 1E61 break 3062".
std::string describe(const std::vector<KeyEvent>& events) {
    std::string text;
    for (const KeyEvent& event : events) {
        char item[16];
        if (event.kind == KeyEvent::Kind::break_request) {
            std::snprintf(item, sizeof item, " break");
        } else if (event.kind == KeyEvent::Kind::suspend_request) {
            std::snprintf(item, sizeof item, " suspend");
        } else {
            std::snprintf(item, sizeof item, " %04X", event.key.word());
        }
        text += item;
    }
    // Makes an empty list visible in a failure message, where an empty string would be easy to
    // overlook.
    return text.empty() ? " (none)" : text;
}

// One row of the table: the bytes a terminal sends for a key and the word the machine must
// receive. The first two fields serve only for names and messages.
struct KeyCase {
    const char* terminal;
    const char* key_name;
    std::string_view bytes;
    std::uint16_t word;
};

// clang-format off
constexpr KeyCase key_cases[] = {
    // Plain keys are the same bytes everywhere.
    {"any", "Tab", "\t", 0x0F09},
    {"any", "Enter", "\r", 0x1C0D},
    {"any", "Space", " ", 0x3920},
    {"any", "Backspace as DEL", "\x7f", 0x0E08},
    {"any", "Backspace as BS", "\x08", 0x0E08},
    {"any", "1", "1", 0x0231},
    {"any", "5", "5", 0x0635},
    {"any", "9", "9", 0x0A39},
    {"any", "0", "0", 0x0B30},
    {"any", "a", "a", 0x1E61},
    {"any", "A", "A", 0x1E41},
    {"any", "q", "q", 0x1071},
    {"any", "m", "m", 0x326D},
    {"any", "z", "z", 0x2C7A},
    {"any", "Z", "Z", 0x2C5A},
    {"any", "!", "!", 0x0221},
    {"any", "-", "-", 0x0C2D},
    {"any", "_", "_", 0x0C5F},
    {"any", ".", ".", 0x342E},
    {"any", "/", "/", 0x352F},
    {"any", "backquote", "`", 0x2960},
    {"any", "~", "~", 0x297E},
    {"any", "backslash", "\\", 0x2B5C},
    {"any", "double quote", "\"", 0x2822},
    {"any", "Ctrl-A", "\x01", 0x1E01},

    {"xterm", "F1", "\x1bOP", 0x3B00},
    {"xterm", "F2", "\x1bOQ", 0x3C00},
    {"xterm", "F3", "\x1bOR", 0x3D00},
    {"xterm", "F4", "\x1bOS", 0x3E00},
    {"xterm", "F5", "\x1b[15~", 0x3F00},
    {"xterm", "F6", "\x1b[17~", 0x4000},
    {"xterm", "F7", "\x1b[18~", 0x4100},
    {"xterm", "F8", "\x1b[19~", 0x4200},
    {"xterm", "F9", "\x1b[20~", 0x4300},
    {"xterm", "F10", "\x1b[21~", 0x4400},
    {"xterm", "Alt-F3", "\x1b[1;3R", 0x6A00},
    {"xterm", "Home", "\x1b[H", 0x4700},
    {"xterm", "End", "\x1b[F", 0x4F00},
    {"xterm", "Home (application cursor)", "\x1bOH", 0x4700},
    {"xterm", "End (application cursor)", "\x1bOF", 0x4F00},
    {"xterm", "PgUp", "\x1b[5~", 0x4900},
    {"xterm", "PgDn", "\x1b[6~", 0x5100},
    {"xterm", "Insert", "\x1b[2~", 0x5200},
    {"xterm", "Del", "\x1b[3~", 0x5300},
    {"xterm", "Up", "\x1b[A", 0x4800},
    {"xterm", "Down", "\x1b[B", 0x5000},
    {"xterm", "Right", "\x1b[C", 0x4D00},
    {"xterm", "Left", "\x1b[D", 0x4B00},
    {"xterm", "Up (application cursor)", "\x1bOA", 0x4800},
    {"xterm", "Down (application cursor)", "\x1bOB", 0x5000},
    {"xterm", "Right (application cursor)", "\x1bOC", 0x4D00},
    {"xterm", "Left (application cursor)", "\x1bOD", 0x4B00},
    {"xterm", "Ctrl-Left", "\x1b[1;5D", 0x7300},
    {"xterm", "Ctrl-Right", "\x1b[1;5C", 0x7400},
    {"xterm", "Ctrl-End", "\x1b[1;5F", 0x7500},
    {"xterm", "Shift-Tab", "\x1b[Z", 0x0F00},
    {"xterm", "Alt-1", "\x1b" "1", 0x7800},
    {"xterm", "Alt-5", "\x1b" "5", 0x7C00},
    {"xterm", "Alt-9", "\x1b" "9", 0x8000},
    {"xterm", "Alt-0", "\x1b" "0", 0x8100},
    {"xterm", "Alt-a", "\x1b" "a", 0x1E00},
    {"xterm", "Alt-1 (modifyOtherKeys)", "\x1b[27;3;49~", 0x7800},
    {"xterm", "Shift-F1", "\x1b[1;2P", 0x5400},
    {"xterm", "Ctrl-F10", "\x1b[21;5~", 0x6700},

    {"tmux", "F1", "\x1bOP", 0x3B00},
    {"tmux", "F3", "\x1bOR", 0x3D00},
    {"tmux", "F10", "\x1b[21~", 0x4400},
    {"tmux", "Alt-F3", "\x1b[1;3R", 0x6A00},
    {"tmux", "Alt-F3 (no xterm-keys)", "\x1b\x1bOR", 0x6A00},
    {"tmux", "Home", "\x1b[1~", 0x4700},
    {"tmux", "End", "\x1b[4~", 0x4F00},
    {"tmux", "Ctrl-Left", "\x1b[1;5D", 0x7300},
    {"tmux", "Ctrl-Right", "\x1b[1;5C", 0x7400},
    {"tmux", "Ctrl-End", "\x1b[1;5F", 0x7500},
    {"tmux", "Ctrl-End (tilde form)", "\x1b[4;5~", 0x7500},
    {"tmux", "Alt-0", "\x1b" "0", 0x8100},
    {"tmux", "Alt-0 (extended keys)", "\x1b[48;3u", 0x8100},
    {"tmux", "Alt-9 (extended keys, csi-u)", "\x1b[57;3u", 0x8000},

    {"VTE", "F1", "\x1bOP", 0x3B00},
    {"VTE", "F4", "\x1bOS", 0x3E00},
    {"VTE", "Alt-F3", "\x1b[1;3R", 0x6A00},
    {"VTE", "Home", "\x1b[H", 0x4700},
    {"VTE", "End", "\x1bOF", 0x4F00},
    {"VTE", "Ctrl-Left", "\x1b[1;5D", 0x7300},
    {"VTE", "Ctrl-Right", "\x1b[1;5C", 0x7400},
    {"VTE", "Ctrl-End", "\x1b[1;5F", 0x7500},
    {"VTE", "Alt-3", "\x1b" "3", 0x7A00},

    {"kitty", "F1", "\x1bOP", 0x3B00},
    {"kitty", "F3 (protocol)", "\x1b[13~", 0x3D00},
    {"kitty", "Alt-F3 (protocol)", "\x1b[13;3~", 0x6A00},
    {"kitty", "Alt-F3", "\x1b[1;3R", 0x6A00},
    {"kitty", "Esc", "\x1b[27u", 0x011B},
    {"kitty", "Enter", "\x1b[13u", 0x1C0D},
    {"kitty", "Tab", "\x1b[9u", 0x0F09},
    {"kitty", "Backspace", "\x1b[127u", 0x0E08},
    {"kitty", "Space", "\x1b[32u", 0x3920},
    {"kitty", "a", "\x1b[97u", 0x1E61},
    {"kitty", "Shift-a", "\x1b[97;2u", 0x1E41},
    {"kitty", "Caps Lock a", "\x1b[97;65u", 0x1E41},
    {"kitty", "Shift-1", "\x1b[49;2u", 0x0221},
    {"kitty", "Alt-1", "\x1b[49;3u", 0x7800},
    {"kitty", "Alt-0", "\x1b[48;3u", 0x8100},
    {"kitty", "Alt-1 with press event", "\x1b[49;3:1u", 0x7800},
    {"kitty", "Ctrl-Left", "\x1b[1;5D", 0x7300},
    {"kitty", "Ctrl-End", "\x1b[1;5F", 0x7500},
    {"kitty", "keypad 5", "\x1b[57404u", 0x0635},
    {"kitty", "keypad Enter", "\x1b[57414u", 0x1C0D},
    {"kitty", "keypad Up", "\x1b[57419u", 0x4800},
    {"kitty", "keypad Del", "\x1b[57426u", 0x5300},

    {"Linux console", "F1", "\x1b[[A", 0x3B00},
    {"Linux console", "F2", "\x1b[[B", 0x3C00},
    {"Linux console", "F3", "\x1b[[C", 0x3D00},
    {"Linux console", "F4", "\x1b[[D", 0x3E00},
    {"Linux console", "F5", "\x1b[[E", 0x3F00},
    {"Linux console", "F6", "\x1b[17~", 0x4000},
    {"Linux console", "F10", "\x1b[21~", 0x4400},
    {"Linux console", "Home", "\x1b[1~", 0x4700},
    {"Linux console", "End", "\x1b[4~", 0x4F00},
    {"Linux console", "Insert", "\x1b[2~", 0x5200},
    {"Linux console", "Del", "\x1b[3~", 0x5300},
    {"Linux console", "PgUp", "\x1b[5~", 0x4900},
    {"Linux console", "PgDn", "\x1b[6~", 0x5100},
    {"Linux console", "Left", "\x1b[D", 0x4B00},
    {"Linux console", "Alt-7", "\x1b" "7", 0x7E00},

    {"rxvt", "F1", "\x1b[11~", 0x3B00},
    {"rxvt", "F4", "\x1b[14~", 0x3E00},
    {"rxvt", "Alt-F3", "\x1b\x1b[13~", 0x6A00},
    {"rxvt", "Home", "\x1b[7~", 0x4700},
    {"rxvt", "End", "\x1b[8~", 0x4F00},
    {"rxvt", "Ctrl-Left", "\x1bOd", 0x7300},
    {"rxvt", "Ctrl-Right", "\x1bOc", 0x7400},
    {"rxvt", "Ctrl-End", "\x1b[8^", 0x7500},
    {"rxvt", "Shift-Home", "\x1b[7$", 0x4700},
    {"rxvt", "Shift-Up", "\x1b[a", 0x4800},
    {"rxvt", "Alt-Left", "\x1b\x1b[D", 0x9B00},
    {"rxvt", "keypad 8 (application keypad)", "\x1bOx", 0x0938},
    {"rxvt", "keypad Enter (application keypad)", "\x1bOM", 0x1C0D},
};
// clang-format on

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.terminal << " " << c.key_name;
}

class EveryTerminalKey : public testing::TestWithParam<KeyCase> {};

// Each row is decoded in one read, then once for every place where it can be cut into two reads,
// as input from a terminal may arrive in pieces.
TEST_P(EveryTerminalKey, DecodesWholeSplitAndByteByByte) {
    const KeyCase& c = GetParam();
    const std::vector<KeyEvent> expected = {key(c.word)};
    SCOPED_TRACE(std::string(c.terminal) + " " + c.key_name);

    KeyDecoder whole;
    EXPECT_EQ(describe(decode(whole, c.bytes)), describe(expected));
    // A complete sequence must leave nothing waiting; otherwise a later timeout could add a key
    // nobody pressed.
    EXPECT_FALSE(whole.pending());

    // For the six bytes of Ctrl-Left the cuts run from 1 to 5. A one-byte key has no cut and skips
    // the loop.
    for (std::size_t split = 1; split < c.bytes.size(); ++split) {
        KeyDecoder decoder;
        std::vector<KeyEvent> events = decode(decoder, c.bytes.substr(0, split));
        // No prefix may yield a key early: a cut right after the Esc must not report Esc, nor may
        // `\x1b[` turn into Alt-[ before the timeout.
        EXPECT_TRUE(events.empty()) << "split at " << split;
        // The same decoder goes on, so the first part has to survive in its state between the
        // reads.
        const std::vector<KeyEvent> rest = decode(decoder, c.bytes.substr(split));
        events.insert(events.end(), rest.begin(), rest.end());
        EXPECT_EQ(describe(events), describe(expected)) << "split at " << split;
    }
}

// Test names such as "xterm_CtrlLeft" and "Linuxconsole_F1".
std::string case_name(const testing::TestParamInfo<KeyCase>& param_info) {
    std::string name;
    // GoogleTest accepts only letters, digits and underscores here, so everything else is left out
    // of the terminal and key names.
    for (const char* part : {param_info.param.terminal, "_", param_info.param.key_name}) {
        for (const char* c = part; *c != '\0'; ++c) {
            // The cast is needed because `std::isalnum` is undefined for negative values other
            // than EOF.
            if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '_') name += *c;
        }
    }
    // The index keeps names unique after the stripping: the keys "!" and "-" both shrink to "any_"
    // and become "any__15" and "any__16".
    return name + "_" + std::to_string(param_info.index);
}

INSTANTIATE_TEST_SUITE_P(Terminals, EveryTerminalKey, testing::ValuesIn(key_cases), case_name);

TEST(KeyDecoder, LoneEscIsAKeyOnlyAfterTheTimeout) {
    KeyDecoder decoder;
    // After a single Esc the decoder cannot tell the key from the start of a sequence, so it
    // reports nothing and stays pending.
    EXPECT_TRUE(decode(decoder, "\x1b").empty());
    EXPECT_TRUE(decoder.pending());
    std::vector<KeyEvent> events;
    // The caller decides when the wait is over and says so with this call, which lets the test run
    // without any real delay.
    decoder.time_out(events);
    EXPECT_EQ(describe(events), describe({key(0x011B)}));
    EXPECT_FALSE(decoder.pending());
    // The decoder is back in its ground state.
    EXPECT_EQ(describe(decode(decoder, "a")), describe({key(0x1E61)}));
}

TEST(KeyDecoder, TimeoutEndsBegunSequencesAsTheKeysTheyWere) {
    struct Case {
        std::string_view bytes;
        std::vector<KeyEvent> expected;
    };
    // With a second Esc the input could still become an Alt form such as `\x1b\x1b[D`, so both
    // wait. In the fifth row the first Esc turns out to be a key of its own, while the second one
    // and the O make Alt-O.
    const Case cases[] = {
        {"\x1b\x1b", {key(0x011B), key(0x011B)}},
        {"\x1b\x1b\x1b", {key(0x011B), key(0x011B), key(0x011B)}},
        {"\x1b[", {key(0x1A00)}},  // Alt-[
        {"\x1bO", {key(0x1800)}},  // Alt-O
        {"\x1b\x1bO", {key(0x011B), key(0x1800)}},
        {"\x1b[1;5", {}},  // a cut sequence is dropped
        {"\xc3", {}},      // half a UTF-8 character
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        std::vector<KeyEvent> events = decode(decoder, c.bytes);
        // Adds to the events `feed` already gave, so the comparison holds however the keys are
        // divided between the two calls.
        decoder.time_out(events);
        EXPECT_EQ(describe(events), describe(c.expected)) << testing::PrintToString(c.bytes);
        EXPECT_FALSE(decoder.pending());
    }
}

// A caller may report a timeout without asking `pending()` first; no Esc may come out of it.
TEST(KeyDecoder, TimeoutWithNothingPendingDoesNothing) {
    KeyDecoder decoder;
    std::vector<KeyEvent> events;
    decoder.time_out(events);
    EXPECT_TRUE(events.empty());
}

TEST(KeyDecoder, CtrlCIsABreakWhereverItComes) {
    struct Case {
        std::string_view bytes;
        std::vector<KeyEvent> expected;
    };
    // The break takes the place of whatever was begun: after `\x1b\x03` there is no Esc and no Alt
    // key. In the long forms 99 is the code of 'c', and the modifier 5 is 1 plus 4 for Ctrl. The
    // second literal is split because `\x03b` would be read as one hex escape.
    const Case cases[] = {
        {"\x03", {KeyEvent::break_request()}},
        {"a\x03"
         "b",
         {key(0x1E61), KeyEvent::break_request(), key(0x3062)}},
        {"\x1b\x03", {KeyEvent::break_request()}},
        {"\x1b[1;5\x03", {KeyEvent::break_request()}},
        {"\x1bO\x03", {KeyEvent::break_request()}},
        {"\x1b[99;5u", {KeyEvent::break_request()}},     // kitty's Ctrl-c
        {"\x1b[27;5;99~", {KeyEvent::break_request()}},  // xterm's modifyOtherKeys
        {"\xc3\x03", {KeyEvent::break_request()}},       // inside a UTF-8 character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(decode(c.bytes)), describe(c.expected))
            << testing::PrintToString(c.bytes);
    }
}

TEST(KeyDecoder, CtrlZIsTheSuspendKeyInEveryForm) {
    struct Case {
        std::string_view bytes;
        std::vector<KeyEvent> expected;
    };
    // Other control letters arrive as keys, Ctrl-A for one as 0x1E01, but Ctrl-Z becomes a request
    // of its own kind and not the word 0x2C1A. In the long forms 122 is the code of 'z' and 5
    // again means Ctrl.
    const Case cases[] = {
        {"\x1a", {KeyEvent::suspend_request()}},
        {"a\x1a"
         "b",
         {key(0x1E61), KeyEvent::suspend_request(), key(0x3062)}},
        {"\x1b[122;5u", {KeyEvent::suspend_request()}},     // kitty's Ctrl-z
        {"\x1b[27;5;122~", {KeyEvent::suspend_request()}},  // xterm's modifyOtherKeys
        // Esc and at once a letter stay one Alt key: Alt-z is no suspend, Alt-y no Esc and y.
        {"\x1bz", {key(0x2C00)}},
        {"\x1by", {key(0x1500)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(decode(c.bytes)), describe(c.expected))
            << testing::PrintToString(c.bytes);
    }
}

TEST(KeyDecoder, BytesOfNoKeyAreDroppedAndDecodingGoesOn) {
    // Well-formed input that stands for no key the machine knows, and stray bytes. None of it may
    // leak its tail as typed characters, such as the "200~" of a paste marker.
    const std::string_view dropped[] = {
        "\xc3\xa9",          // UTF-8 e acute
        "\xe2\x82\xac",      // UTF-8 euro sign
        "\xf0\x9f\x98\x80",  // UTF-8 emoji
        "\x80",              // stray continuation byte
        "\x1b[200~",         // bracketed paste start
        "\x1b[?1;2c",        // device attributes report
        "\x1b[<0;10;5M",     // mouse report
        "\x1b[99~",          // unknown key number
        "\x1b[97;1:3u",      // kitty key release
        "\x1b[57441u",       // kitty left Shift alone
        "\x1b[E",            // keypad 5 without Num Lock
        "\x1b\x01",          // Ctrl-Alt-A
    };
    for (const std::string_view bytes : dropped) {
        KeyDecoder decoder;
        EXPECT_EQ(describe(decode(decoder, bytes)), describe({})) << testing::PrintToString(bytes);
        // The same decoder must read the next key correctly, which shows that the dropped bytes
        // left no half-finished state behind.
        EXPECT_EQ(describe(decode(decoder, "\x1b[A")), describe({key(0x4800)}))
            << "after " << testing::PrintToString(bytes);
    }
}

TEST(KeyDecoder, AnEscInsideASequenceStartsANewOne) {
    // The unfinished Ctrl sequence vanishes without an event, and its modifier does not carry
    // over: the result is plain Up.
    EXPECT_EQ(describe(decode("\x1b[1;5\x1b[A")), describe({key(0x4800)}));
    // Here `\x1bO` is not reported as Alt-O, as it would be after a timeout, because the new Esc
    // shows that the sequence was cut off.
    EXPECT_EQ(describe(decode("\x1bO\x1b[B")), describe({key(0x5000)}));
}

TEST(KeyDecoder, OverlongSequenceIsDroppedWhole) {
    // 43 bytes in all. A decoder that gave up halfway and returned to its ground state would
    // report the remaining digits as typed 1 keys, 0x0231 each.
    const std::string overlong = "\x1b[" + std::string(40, '1') + "~";
    KeyDecoder decoder;
    EXPECT_EQ(describe(decode(decoder, overlong)), describe({}));
    // The final `~` has ended the sequence, so the next letter is an ordinary key again.
    EXPECT_EQ(describe(decode(decoder, "a")), describe({key(0x1E61)}));
}

TEST(KeyDecoder, SeveralKeysInOneRead) {
    // Nothing but the bytes themselves separates the keys, so each sequence has to end exactly at
    // its final byte: D for Ctrl-Left, P for F1.
    EXPECT_EQ(describe(decode("ab\x1b[1;5D\x1bOP\r")),
              describe({key(0x1E61), key(0x3062), key(0x7300), key(0x3B00), key(0x1C0D)}));
    // Typed digits and Alt-digits alternate, as when a marker is set and then jumped to.
    EXPECT_EQ(describe(decode("3\x1b"
                              "3")),
              describe({key(0x0433), key(0x7A00)}));
}

TEST(KeyDecoder, HugeParameterValuesDoNotOverflow) {
    // Twenty nines do not fit into 64 bits. The first parameter may lose its value, but the second
    // must still be read as 5, so that the final D gives Ctrl-Left.
    EXPECT_EQ(describe(decode("\x1b[99999999999999999999;5D")), describe({key(0x7300)}));
}

}  // namespace
}  // namespace host::terminal
