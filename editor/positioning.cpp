// The positioning and marker commands: moves of the position, going to and setting markers,
// choosing the begin and end markers, and editing the marker comments.
#include <array>

#include "editor/editor.h"

namespace editor {

namespace {
// The comment being edited shows in reverse.
constexpr std::uint8_t comment_edit_attr = 0x70;
constexpr std::uint16_t comment_width = comment_bytes - 1;
constexpr pcsim::HVIO screen_handle = 0;
}  // namespace

void Editor::move_position(Move move) {
    // A move applies to the position the running transport has reached.
    transport_.transport_stop();
    const std::optional<std::int32_t> moved =
        moved_position(move, state_.position, state_.end_of_data, state_.buffer_size);
    if (!moved) return;
    state_.position = *moved;
    screen_.write_position();
}

void Editor::go_to_marker(std::uint8_t marker) {
    transport_.transport_stop();
    state_.position = marker_position(state_.markers[marker].offset, state_.buffer_size);
    screen_.write_position();
}

void Editor::set_marker(std::uint8_t marker) {
    // The transport goes on: during a playback or recording this is the live position the key
    // wait last took from the driver.
    state_.markers[marker].offset = state_.position;
    screen_.write_marker_offset(marker);
}

void Editor::next_begin_marker() {
    state_.begin_marker = next_marker_number(state_.begin_marker, state_.end_marker);
    screen_.draw_marker_numbers();
}

void Editor::next_end_marker() {
    state_.end_marker = next_marker_number(state_.end_marker, state_.begin_marker);
    screen_.draw_marker_numbers();
}

void Editor::edit_marker_comments() {
    screen_.vp_marker_comments();
    std::uint16_t row = 0;
    for (;;) {
        windows_.set_attr(comment_edit_attr);
        const textwin::Field field{row, 0, comment_width};
        windows_.set_field_attr(field, comment_edit_attr);
        // What was typed is kept also when the edit ends with Esc.
        std::array<char, comment_bytes> text{};
        const std::uint16_t key_word = windows_.edit_field(field, text, textwin::edit_from_screen);
        state_.markers[row].comment = text;
        windows_.set_field_attr(field, attr::normal);
        row = next_comment_row(row, static_cast<std::uint8_t>(key_word >> 8));
        if ((key_word & 0xFFu) == key_code::esc) break;
    }
    api_.VioSetCurPos(parked_cursor_row, parked_cursor_column, screen_handle);
}

}  // namespace editor
