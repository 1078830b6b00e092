// The editor's key table: which command each key of the main loop runs. A key is first looked
// up by its character code; character code 00h (a function or cursor key) is then looked up by
// its scan code. Keys in neither table run no command. Pure data and lookup, no side effects.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace editor {

enum class Command : std::uint8_t {
    // Transport.
    play_to_end,
    play_section,
    record,
    stop,
    next_port,
    // The main loop's own.
    leave,
    information_screen,
    scroll_up,
    scroll_down,
    // Positioning and markers.
    set_marker,
    go_to_marker,
    back_256,
    forward_256,
    back_1,
    forward_1,
    back_8192,
    forward_8192,
    go_to_start,
    go_to_end,
    next_begin_marker,
    next_end_marker,
    edit_marker_comments,
    // File operations.
    load_file,
    change_file_name,
    save_data,
    copy_section,
    paste_file,
    erase_section,
    truncate_data,
};

// A key's command; `marker` is the marker number of set_marker and go_to_marker, else 0.
struct KeyCommand {
    Command command;
    std::uint8_t marker = 0;
    friend constexpr bool operator==(KeyCommand, KeyCommand) = default;
};

struct KeyBinding {
    std::uint8_t code;
    KeyCommand bound;
};

namespace key_code {
constexpr std::uint8_t extended = 0x00;  // character code of function and cursor keys
constexpr std::uint8_t enter = 0x0D;
constexpr std::uint8_t tab = 0x09;
constexpr std::uint8_t esc = 0x1B;
constexpr std::uint8_t space = 0x20;
constexpr std::uint8_t digit_0 = 0x30;

constexpr std::uint8_t scan_esc = 0x01;
constexpr std::uint8_t scan_enter = 0x1C;
constexpr std::uint8_t scan_f1 = 0x3B;
constexpr std::uint8_t scan_f2 = 0x3C;
constexpr std::uint8_t scan_f3 = 0x3D;
constexpr std::uint8_t scan_f4 = 0x3E;
constexpr std::uint8_t scan_f5 = 0x3F;
constexpr std::uint8_t scan_f6 = 0x40;
constexpr std::uint8_t scan_f7 = 0x41;
constexpr std::uint8_t scan_f8 = 0x42;
constexpr std::uint8_t scan_f9 = 0x43;
constexpr std::uint8_t scan_f10 = 0x44;
constexpr std::uint8_t scan_home = 0x47;
constexpr std::uint8_t scan_up = 0x48;
constexpr std::uint8_t scan_page_up = 0x49;
constexpr std::uint8_t scan_left = 0x4B;
constexpr std::uint8_t scan_right = 0x4D;
constexpr std::uint8_t scan_end = 0x4F;
constexpr std::uint8_t scan_down = 0x50;
constexpr std::uint8_t scan_page_down = 0x51;
constexpr std::uint8_t scan_insert = 0x52;
constexpr std::uint8_t scan_alt_f3 = 0x6A;
constexpr std::uint8_t scan_ctrl_left = 0x73;
constexpr std::uint8_t scan_ctrl_right = 0x74;
constexpr std::uint8_t scan_ctrl_end = 0x75;
// Alt-1 to Alt-9 are 78h to 80h; Alt-0 follows them at 81h, as on the keyboard's top row.
constexpr std::uint8_t scan_alt_1 = 0x78;
constexpr std::uint8_t scan_alt_0 = 0x81;
}  // namespace key_code

constexpr KeyBinding bind(std::uint8_t code, Command command, std::uint8_t marker = 0) {
    return {code, {command, marker}};
}

// Keys by character code (other than 00h).
inline constexpr std::array character_bindings{
    bind(key_code::enter, Command::play_to_end),
    bind(key_code::tab, Command::play_section),
    bind(key_code::esc, Command::leave),
    bind(key_code::space, Command::stop),
    bind(key_code::digit_0 + 0, Command::set_marker, 0),
    bind(key_code::digit_0 + 1, Command::set_marker, 1),
    bind(key_code::digit_0 + 2, Command::set_marker, 2),
    bind(key_code::digit_0 + 3, Command::set_marker, 3),
    bind(key_code::digit_0 + 4, Command::set_marker, 4),
    bind(key_code::digit_0 + 5, Command::set_marker, 5),
    bind(key_code::digit_0 + 6, Command::set_marker, 6),
    bind(key_code::digit_0 + 7, Command::set_marker, 7),
    bind(key_code::digit_0 + 8, Command::set_marker, 8),
    bind(key_code::digit_0 + 9, Command::set_marker, 9),
};

// Keys with character code 00h, by scan code.
inline constexpr std::array extended_bindings{
    bind(key_code::scan_f1, Command::information_screen),
    bind(key_code::scan_f2, Command::next_port),
    bind(key_code::scan_f3, Command::load_file),
    bind(key_code::scan_f4, Command::save_data),
    bind(key_code::scan_f5, Command::next_begin_marker),
    bind(key_code::scan_f6, Command::next_end_marker),
    bind(key_code::scan_f7, Command::copy_section),
    bind(key_code::scan_f8, Command::paste_file),
    bind(key_code::scan_f9, Command::erase_section),
    bind(key_code::scan_f10, Command::edit_marker_comments),
    bind(key_code::scan_home, Command::go_to_start),
    bind(key_code::scan_up, Command::scroll_up),
    bind(key_code::scan_page_up, Command::back_8192),
    bind(key_code::scan_left, Command::back_256),
    bind(key_code::scan_right, Command::forward_256),
    bind(key_code::scan_end, Command::go_to_end),
    bind(key_code::scan_down, Command::scroll_down),
    bind(key_code::scan_page_down, Command::forward_8192),
    bind(key_code::scan_insert, Command::record),
    bind(key_code::scan_alt_f3, Command::change_file_name),
    bind(key_code::scan_ctrl_left, Command::back_1),
    bind(key_code::scan_ctrl_right, Command::forward_1),
    bind(key_code::scan_ctrl_end, Command::truncate_data),
    bind(key_code::scan_alt_1 + 0, Command::go_to_marker, 1),
    bind(key_code::scan_alt_1 + 1, Command::go_to_marker, 2),
    bind(key_code::scan_alt_1 + 2, Command::go_to_marker, 3),
    bind(key_code::scan_alt_1 + 3, Command::go_to_marker, 4),
    bind(key_code::scan_alt_1 + 4, Command::go_to_marker, 5),
    bind(key_code::scan_alt_1 + 5, Command::go_to_marker, 6),
    bind(key_code::scan_alt_1 + 6, Command::go_to_marker, 7),
    bind(key_code::scan_alt_1 + 7, Command::go_to_marker, 8),
    bind(key_code::scan_alt_1 + 8, Command::go_to_marker, 9),
    bind(key_code::scan_alt_0, Command::go_to_marker, 0),
};

template <std::size_t N>
constexpr std::optional<KeyCommand> find_binding(const std::array<KeyBinding, N>& table,
                                                 std::uint8_t code) {
    for (const KeyBinding& binding : table) {
        if (binding.code == code) return binding.bound;
    }
    return std::nullopt;
}

// The command of the key with these codes, or nothing for a key without a command.
constexpr std::optional<KeyCommand> command_for_key(std::uint8_t character, std::uint8_t scan) {
    if (character == key_code::extended) return find_binding(extended_bindings, scan);
    return find_binding(character_bindings, character);
}

}  // namespace editor
