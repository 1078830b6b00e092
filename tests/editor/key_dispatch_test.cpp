// The key table as a whole: every key of the main loop and the command it runs, and every other
// key running none.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "editor/key_dispatch.h"

namespace {

using editor::Command;
using editor::command_for_key;
using editor::KeyCommand;

struct Bound {
    std::uint8_t character;
    std::uint8_t scan;
    KeyCommand command;
};

// The keys as the user's keyboard gives them.
const Bound bound_keys[] = {
    {0x0D, 0x1C, {Command::play_to_end}},
    {0x09, 0x0F, {Command::play_section}},
    {0x1B, 0x01, {Command::leave}},
    {0x20, 0x39, {Command::stop}},
    {'0', 0x0B, {Command::set_marker, 0}},
    {'1', 0x02, {Command::set_marker, 1}},
    {'5', 0x06, {Command::set_marker, 5}},
    {'9', 0x0A, {Command::set_marker, 9}},
    {0, 0x3B, {Command::information_screen}},
    {0, 0x3C, {Command::next_port}},
    {0, 0x3D, {Command::load_file}},
    {0, 0x3E, {Command::save_data}},
    {0, 0x3F, {Command::next_begin_marker}},
    {0, 0x40, {Command::next_end_marker}},
    {0, 0x41, {Command::copy_section}},
    {0, 0x42, {Command::paste_file}},
    {0, 0x43, {Command::erase_section}},
    {0, 0x44, {Command::edit_marker_comments}},
    {0, 0x47, {Command::go_to_start}},
    {0, 0x48, {Command::scroll_up}},
    {0, 0x49, {Command::back_8192}},
    {0, 0x4B, {Command::back_256}},
    {0, 0x4D, {Command::forward_256}},
    {0, 0x4F, {Command::go_to_end}},
    {0, 0x50, {Command::scroll_down}},
    {0, 0x51, {Command::forward_8192}},
    {0, 0x52, {Command::record}},
    {0, 0x6A, {Command::change_file_name}},
    {0, 0x73, {Command::back_1}},
    {0, 0x74, {Command::forward_1}},
    {0, 0x75, {Command::truncate_data}},
    {0, 0x78, {Command::go_to_marker, 1}},
    {0, 0x7C, {Command::go_to_marker, 5}},
    {0, 0x80, {Command::go_to_marker, 9}},
    {0, 0x81, {Command::go_to_marker, 0}},
};

TEST(KeyDispatch, EveryBoundKeyRunsItsCommand) {
    for (const Bound& key : bound_keys) {
        SCOPED_TRACE(testing::Message()
                     << "character " << int{key.character} << " scan " << int{key.scan});
        EXPECT_EQ(command_for_key(key.character, key.scan), key.command);
    }
}

TEST(KeyDispatch, EveryDigitAndAltDigitNamesItsMarker) {
    for (std::uint8_t n = 0; n <= 9; ++n) {
        EXPECT_EQ(command_for_key(static_cast<std::uint8_t>('0' + n), 0),
                  (KeyCommand{Command::set_marker, n}));
        const auto alt_scan = static_cast<std::uint8_t>(n == 0 ? 0x81 : 0x77 + n);
        EXPECT_EQ(command_for_key(0, alt_scan), (KeyCommand{Command::go_to_marker, n}));
    }
}

TEST(KeyDispatch, ExtendedKeysCountOnlyByTheirScanCode) {
    // 33 scan codes are bound; every other one, with character 00h, runs nothing.
    int bound = 0;
    for (int scan = 0; scan < 256; ++scan) {
        if (command_for_key(0, static_cast<std::uint8_t>(scan))) ++bound;
    }
    EXPECT_EQ(bound, 33);
    EXPECT_FALSE(command_for_key(0, 0x53));  // Del
    EXPECT_FALSE(command_for_key(0, 0x85));  // F11
    EXPECT_FALSE(command_for_key(0, 0x54));  // Shift-F1
    EXPECT_FALSE(command_for_key(0, 0x00));
}

TEST(KeyDispatch, CharacterKeysIgnoreTheScanCode) {
    // Only Enter, Tab, Esc, Space and the digits have commands; their scan codes do not matter
    // (keypad Enter arrives with scan code E0h and still plays).
    int bound = 0;
    for (int character = 1; character < 256; ++character) {
        const auto c = static_cast<std::uint8_t>(character);
        if (command_for_key(c, 0x3B)) ++bound;
        EXPECT_EQ(command_for_key(c, 0x3B), command_for_key(c, 0x52));
    }
    EXPECT_EQ(bound, 14);
    EXPECT_EQ(command_for_key(0x0D, 0xE0), (KeyCommand{Command::play_to_end}));
    // Letters, the cursor pad's E0h keys and control characters run nothing.
    EXPECT_FALSE(command_for_key('a', 0x1E));
    EXPECT_FALSE(command_for_key('Y', 0x15));
    EXPECT_FALSE(command_for_key(0xE0, 0x48));
    EXPECT_FALSE(command_for_key(0x08, 0x0E));
}

}  // namespace
