// The line editor's key table, as a pure decision of key and position.
#include <gtest/gtest.h>

#include "textwin/edit_keys.h"

namespace {

using textwin::edit_action;
using textwin::EditAction;

// A table of keys is run through edit_action, which picks an action from scan code, character,
// position and field width alone, so no window or keyboard is needed. Each row states one key at
// one position and the action expected, and its name labels a failure. A second test covers a
// field of width zero.
struct KeyCase {
    const char* name;
    std::uint8_t scan;
    std::uint8_t character;
    // The position runs from 0 to the width inclusive, where the width itself means just after the
    // last cell.
    std::uint16_t pos;
    EditAction action;
};

// Position 9 is therefore the last cell and 10 the end.
constexpr std::uint16_t width = 10;

TEST(EditKeys, EveryKeyOfTheTableAtTheEdgesAndInside) {
    // At an edge the arrows and the delete keys differ: Left at 0 and Right at 10 end the editing,
    // while Backspace at 0 and Del at 10 are ignored. Pad keys carry the character 0xE0 with the
    // usual scan code and act the same. Space (0x20) and tilde (0x7E) are inserted, 0x84 is not.
    // Ctrl-Backspace has the character 0x7F but still deletes, by its scan code.
    const KeyCase cases[] = {
        {"Esc", 0x01, 0x1B, 3, EditAction::end_editing},
        {"Tab", 0x0F, 0x09, 3, EditAction::end_editing},
        {"Enter", 0x1C, 0x0D, 3, EditAction::end_editing},
        {"F1", 0x3B, 0x00, 3, EditAction::end_editing},
        {"F10", 0x44, 0x00, 3, EditAction::end_editing},
        {"Up", 0x48, 0x00, 3, EditAction::end_editing},
        {"Down", 0x50, 0x00, 3, EditAction::end_editing},
        {"pad Up", 0x48, 0xE0, 3, EditAction::end_editing},
        {"Left inside", 0x4B, 0x00, 3, EditAction::move_left},
        {"Left at 0", 0x4B, 0x00, 0, EditAction::end_editing},
        {"pad Left", 0x4B, 0xE0, 3, EditAction::move_left},
        {"Right inside", 0x4D, 0x00, 9, EditAction::move_right},
        {"Right at the end", 0x4D, 0x00, width, EditAction::end_editing},
        {"pad Right", 0x4D, 0xE0, 0, EditAction::move_right},
        {"Backspace", 0x0E, 0x08, 1, EditAction::delete_before},
        {"Backspace at 0", 0x0E, 0x08, 0, EditAction::ignore},
        {"Del", 0x53, 0x00, 9, EditAction::delete_at},
        {"pad Del", 0x53, 0xE0, 0, EditAction::delete_at},
        {"Del at the end", 0x53, 0x00, width, EditAction::ignore},
        {"letter", 0x1E, 'a', 0, EditAction::insert},
        {"Space", 0x39, 0x20, 9, EditAction::insert},
        {"tilde", 0x29, 0x7E, 5, EditAction::insert},
        {"letter at the end", 0x1E, 'a', width, EditAction::ignore},
        {"F11", 0x85, 0x00, 3, EditAction::ignore},
        {"Home", 0x47, 0x00, 3, EditAction::ignore},
        {"accented letter", 0x1E, 0x84, 3, EditAction::ignore},
        {"DEL character", 0x0E, 0x7F, 3, EditAction::delete_before},  // Ctrl-Backspace
        {"control character", 0x2E, 0x03, 3, EditAction::ignore},
        {"keypad Enter", 0xE0, 0x0D, 3, EditAction::ignore},
        {"Alt letter", 0x1E, 0x00, 3, EditAction::ignore},
    };
    for (const KeyCase& key : cases) {
        EXPECT_EQ(edit_action(key.scan, key.character, key.pos, width), key.action) << key.name;
    }
}

TEST(EditKeys, AFieldOfNoWidthTakesNoCharacters) {
    // Position 0 is both the start and the end here, so a letter finds no room, Right leaves the
    // field and Del has nothing to remove.
    EXPECT_EQ(edit_action(0x1E, 'a', 0, 0), EditAction::ignore);
    EXPECT_EQ(edit_action(0x4D, 0x00, 0, 0), EditAction::end_editing);
    EXPECT_EQ(edit_action(0x53, 0x00, 0, 0), EditAction::ignore);
}

}  // namespace
