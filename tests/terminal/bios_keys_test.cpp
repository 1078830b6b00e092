// The BIOS key word tables: every printable character has its key, and the modifier forms
// of the function, cursor and control keys are those of the PC keyboard.
#include "host/terminal/bios_keys.h"

#include <gtest/gtest.h>

namespace host::terminal {
namespace {

// Folds a missing key word into 0xFFFF, so that the table below can hold "no key word" as an
// ordinary expected value.
std::uint16_t word_of(std::optional<pcsim::KeyWord> key) {
    return key ? key->word() : 0xFFFF;
}

// Goes through the 95 characters from space to tilde with no modifiers given: a capital or a
// shifted sign has to find its key from the character alone.
TEST(BiosKeys, EveryPrintableCharacterTypesItselfWithTheScanCodeOfItsKey) {
    for (int c = 0x20; c <= 0x7E; ++c) {
        const auto character = static_cast<std::uint8_t>(c);
        const auto key = character_key_word(character, {});
        // An ASSERT and not an EXPECT, since the lines below dereference the optional.
        ASSERT_TRUE(key.has_value()) << c;
        EXPECT_EQ(key->character, character);
        EXPECT_NE(key->scan, 0) << static_cast<char>(c);
        // A character and its shifted form come from the same key.
        EXPECT_EQ(character_key_word(shifted_character(character), {})->scan, key->scan)
            << static_cast<char>(c);
    }
}

// Besides the pairs of the layout, this fixes that characters already shifted ('A', '!') and
// control codes such as 0Dh come back unchanged, so shifting twice does no harm.
TEST(BiosKeys, ShiftOfTheUsLayout) {
    EXPECT_EQ(shifted_character('a'), 'A');
    EXPECT_EQ(shifted_character('A'), 'A');
    EXPECT_EQ(shifted_character('1'), '!');
    EXPECT_EQ(shifted_character('2'), '@');
    EXPECT_EQ(shifted_character('0'), ')');
    EXPECT_EQ(shifted_character('/'), '?');
    EXPECT_EQ(shifted_character('\''), '"');
    EXPECT_EQ(shifted_character('!'), '!');
    EXPECT_EQ(shifted_character(0x0D), 0x0D);
}

// Each case holds a finished key word, with the scan code in the high byte and the character in
// the low one: Esc is 0x011B, scan 01h and character 1Bh.
TEST(BiosKeys, ModifiedKeyWords) {
    struct Case {
        const char* name;
        std::uint16_t got;
        std::uint16_t expected;
    };
    const Modifiers shift{.shift = true};
    const Modifiers ctrl{.ctrl = true};
    const Modifiers alt{.alt = true};
    // Designated initializers must follow the order in which the fields are declared, so `alt`
    // stands before `ctrl`.
    const Modifiers ctrl_alt{.alt = true, .ctrl = true};
    // F1 to F10 take ten codes in a row for each modifier, so Alt-F10 is 68h + 9 = 71h, while F12
    // lies outside those rows. Control codes passed without modifiers stand for the Ctrl key that
    // makes them: 0Ah is Ctrl-J on scan 24h, whereas Enter with Ctrl gives 0Ah on scan 1Ch. With
    // Alt the character byte is mostly 0, but Alt-Space keeps 20h. Alt-! gives 78h, the code of
    // Alt-1, because the key counts and not the character.
    const Case cases[] = {
        {"F1", named_key_word(NamedKey::f1, {}).word(), 0x3B00},
        {"Shift-F1", named_key_word(NamedKey::f1, shift).word(), 0x5400},
        {"Ctrl-F1", named_key_word(NamedKey::f1, ctrl).word(), 0x5E00},
        {"Alt-F1", named_key_word(NamedKey::f1, alt).word(), 0x6800},
        {"Alt-F3", named_key_word(NamedKey::f3, alt).word(), 0x6A00},
        {"Alt-F10", named_key_word(NamedKey::f10, alt).word(), 0x7100},
        {"F12", named_key_word(NamedKey::f12, {}).word(), 0x8600},
        {"Shift-Left", named_key_word(NamedKey::left, shift).word(), 0x4B00},
        {"Ctrl-Home", named_key_word(NamedKey::home, ctrl).word(), 0x7700},
        {"Ctrl-PgUp", named_key_word(NamedKey::page_up, ctrl).word(), 0x8400},
        {"Ctrl-PgDn", named_key_word(NamedKey::page_down, ctrl).word(), 0x7600},
        {"Ctrl-Alt-Del (Alt wins)", named_key_word(NamedKey::del, ctrl_alt).word(), 0xA300},
        {"Esc", word_of(character_key_word(0x1B, {})), 0x011B},
        {"Alt-Esc", word_of(character_key_word(0x1B, alt)), 0x0100},
        {"Ctrl-Enter", word_of(character_key_word(0x0D, ctrl)), 0x1C0A},
        {"Alt-Enter", word_of(character_key_word(0x0D, alt)), 0x1C00},
        {"Ctrl-J", word_of(character_key_word(0x0A, {})), 0x240A},
        {"Shift-Tab", word_of(character_key_word(0x09, shift)), 0x0F00},
        {"Ctrl-Tab", word_of(character_key_word(0x09, ctrl)), 0x9400},
        {"Alt-Tab", word_of(character_key_word(0x09, alt)), 0xA500},
        {"Ctrl-Backspace", word_of(character_key_word(0x7F, ctrl)), 0x0E7F},
        {"Alt-Backspace", word_of(character_key_word(0x7F, alt)), 0x0E00},
        {"Ctrl-@", word_of(character_key_word(0x00, {})), 0x0300},
        {"Ctrl-\\", word_of(character_key_word(0x1C, {})), 0x2B1C},
        {"Ctrl-Z", word_of(character_key_word(0x1A, {})), 0x2C1A},
        {"Ctrl-c", word_of(character_key_word('c', ctrl)), 0x2E03},
        {"Ctrl-C", word_of(character_key_word('C', ctrl)), 0x2E03},
        {"Ctrl-2", word_of(character_key_word('2', ctrl)), 0x0300},
        {"Ctrl-1 (no key word)", word_of(character_key_word('1', ctrl)), 0xFFFF},
        {"Alt-A", word_of(character_key_word('A', alt)), 0x1E00},
        {"Alt-!", word_of(character_key_word('!', alt)), 0x7800},
        {"Alt--", word_of(character_key_word('-', alt)), 0x8200},
        {"Alt-=", word_of(character_key_word('=', alt)), 0x8300},
        {"Alt-[", word_of(character_key_word('[', alt)), 0x1A00},
        {"Alt-/", word_of(character_key_word('/', alt)), 0x3500},
        {"Alt-Space", word_of(character_key_word(' ', alt)), 0x3920},
        {"Alt-Ctrl-A (no key word)", word_of(character_key_word(0x01, alt)), 0xFFFF},
        {"non-ASCII (no key word)", word_of(character_key_word(0xE9, {})), 0xFFFF},
    };
    for (const Case& c : cases) {
        // EXPECT lets the loop go on after a mismatch, so one run lists every wrong row by its
        // name.
        EXPECT_EQ(c.got, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace host::terminal
