// The fixed layout of the editor screen: its attributes, the constant texts, the rectangles of
// the parts that are rewritten in place, the port names and the operating-instructions list.
// Pure data; screen.cpp draws it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "editor/editor_state.h"

namespace editor {

namespace attr {
constexpr std::uint8_t normal = 0x07;            // labels, counters, marker list, names
constexpr std::uint8_t title = 0x06;             // title line and the line under it
constexpr std::uint8_t frame = 0x03;             // panel frames, dividers, "File:", "Port:"
constexpr std::uint8_t heading = 0x30;           // the two panel headings
constexpr std::uint8_t key_list_heading = 0x71;  // the instructions heading
constexpr std::uint8_t key_list = 0x17;          // the instructions list
constexpr std::uint8_t stopped = 0x0F;
constexpr std::uint8_t recording = 0x8C;  // blinking bright red
constexpr std::uint8_t playing = 0x8A;    // blinking bright green
}  // namespace attr

namespace frame_style {
constexpr std::uint16_t single_line = 1;
}

// Box-drawing characters of code page 437.
namespace glyph {
constexpr char diamond = '\x04';
constexpr char horizontal = '\xC4';
constexpr char vertical = '\xB3';
constexpr char tee_down = '\xC2';
constexpr char tee_up = '\xC1';
constexpr char right_pointer = '\x10';
constexpr char left_pointer = '\x11';
}  // namespace glyph

struct Rect {
    std::uint16_t top;
    std::uint16_t left;
    std::uint16_t height;
    std::uint16_t width;
};

constexpr std::uint16_t screen_rows = 25;
constexpr std::uint16_t screen_columns = 80;
constexpr Rect whole_screen{0, 0, screen_rows, screen_columns};
// Where the cursor stays while the editor waits for keys.
constexpr std::uint16_t parked_cursor_row = 24;
constexpr std::uint16_t parked_cursor_column = 0;

// The rectangles of the rewritten parts; each preset makes one of them the viewport.
namespace preset {
constexpr Rect position{5, 2, 1, 10};
constexpr Rect end_of_data{5, 22, 1, 10};
constexpr Rect buffer_size{5, 42, 1, 10};
constexpr Rect marker_numbers{14, 1, 10, 3};
constexpr Rect marker_offsets{14, 6, 10, 10};
constexpr Rect marker_comments{14, 19, 10, 15};
constexpr Rect file_name{8, 6, 1, 33};
constexpr Rect port{9, 6, 1, 4};
constexpr Rect key_list{10, 41, 14, 38};
constexpr Rect status_word{4, 64, 1, 9};
}  // namespace preset

// The panels' frames.
constexpr std::array<Rect, 3> counter_frames{{{4, 0, 3, 14}, {4, 20, 3, 14}, {4, 40, 3, 14}}};
constexpr Rect marker_frame{13, 0, 12, 36};
constexpr Rect key_list_frame{9, 40, 16, 40};

// The line under the title: 80 horizontal lines.
inline constexpr std::array<char, screen_columns> title_rule = [] {
    std::array<char, screen_columns> line{};
    line.fill(glyph::horizontal);
    return line;
}();
constexpr std::string_view title_line = "Kestrune  \x04  Version 1.0";
constexpr std::string_view buffer_heading =
    "                 Buffer Information                   ";
constexpr std::string_view marker_heading = "         Marker Information         ";
constexpr std::string_view marker_column_heading = "  #     Offset       Comment";
constexpr std::string_view current_pos_label = "Current Pos.";
constexpr std::string_view end_of_file_label = "End of File";
constexpr std::string_view buffer_size_label = "Buffer Size";
constexpr std::string_view file_label = "File:";
constexpr std::string_view port_label = "Port:";
constexpr std::string_view unnamed = "(unnamed)";
constexpr std::string_view key_list_heading = "    ---\x10 Operating Instructions \x11---    ";
constexpr std::string_view more_label = "More:\x18\x19";
// Where the "More:" box of the instructions frame meets the frame's right edge.
constexpr std::string_view more_box_bottom = "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB4";

constexpr std::string_view status_stopped = "Stopped  ";
constexpr std::string_view status_recording = "Recording";
constexpr std::string_view status_playing = "Playing  ";

constexpr std::array<std::string_view, 4> port_names{"COM1", "COM2", "COM3", "COM4"};

constexpr std::uint16_t counter_width = 10;
constexpr std::uint16_t marker_number_width = 3;

// The operating-instructions list, every line exactly 38 characters.
constexpr std::uint16_t key_list_line_width = 38;
constexpr std::uint16_t key_list_visible_lines = 14;
// The first two visible rows stop short of the small box that holds "More:".
constexpr std::uint16_t key_list_short_rows = 2;
constexpr std::uint16_t key_list_short_width = 30;
constexpr std::array<std::string_view, 27> key_list_lines{
    "<F1> = Information screen             ", "<Esc> = exit                          ",
    "<F2> = Change COM port                ", "<F3> = Load or create file            ",
    "<Alt F3> = Change current file name   ", "<F4> = Save current data              ",
    "<Space> = Stop                        ", "<Enter> = Play                        ",
    "<Insert> = Record                     ", "<Left arrow> = Offset - 256 bytes     ",
    "<Right arrow> = Offset + 256 bytes    ", "<Ctrl left arrow> = Offset - 1 byte   ",
    "<Ctrl right arrow> = Offset + 1 byte  ", "<Pg Up> = Offset - 8192 bytes         ",
    "<Pg Dn> = Offset + 8192 bytes         ", "<Home> = Go to offset zero            ",
    "<End> = Go to end of file             ", "<Ctrl end> = Truncate at current pos. ",
    "<0> - <9> = Set marker                ", "<Alt 0> - <Alt 9> = Go to marker      ",
    "<F5> = Change `begin' marker #        ", "<F6> = Change `end' marker #          ",
    "<Tab> = Play marked section           ", "<F7> = Copy marked section to file    ",
    "<F8> = Paste file at `begin' marker   ", "<F9> = Erase marked section           ",
    "<F10> = Edit marker comments          ",
};

static_assert(buffer_heading.size() == 54);
static_assert(marker_heading.size() == 36);
static_assert(key_list_heading.size() == 40);
static_assert(key_list_lines.size() == key_list_visible_lines + key_list_top_max);
constexpr bool key_list_lines_are_full_width() {
    for (std::string_view line : key_list_lines) {
        if (line.size() != key_list_line_width) return false;
    }
    return true;
}
static_assert(key_list_lines_are_full_width());

}  // namespace editor
