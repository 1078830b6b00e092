// Drawing the editor screen and rewriting its variable parts.
#include "editor/screen.h"

#include <cstdio>

namespace editor {

namespace {
constexpr pcsim::HVIO screen_handle = 0;
}

// The precision of 10 supplies the zeros and does not count the sign: 4096 gives "0000004096", and
// -1 would give "-0000000001", eleven characters. The cast matches %ld on platforms where
// std::int32_t is not long.
CounterText format_counter(std::int32_t value) {
    CounterText text{};
    std::snprintf(text.digits, sizeof text.digits, "%10.10ld", static_cast<long>(value));
    return text;
}

// Rows and columns written afterwards count from this rectangle's corner until another viewport is
// set; nothing here puts the old one back. The returned width lets a caller size its field in the
// same step.
std::uint16_t Screen::use(const Rect& rect) {
    windows_.set_viewport(rect.top, rect.left, rect.height, rect.width);
    return rect.width;
}

// The field is exactly as wide as the text, so neighbouring cells on the row stay as they are.
void Screen::put(std::uint16_t row, std::uint16_t column, std::string_view text) {
    windows_.put_field({row, column, static_cast<std::uint16_t>(text.size())}, text);
}

void Screen::put_char(std::uint16_t row, std::uint16_t column, char character) {
    put(row, column, std::string_view(&character, 1));
}

void Screen::draw_frame_at(const Rect& rect) {
    use(rect);
    windows_.draw_frame(attr::frame, frame_style::single_line);
}

// The clearing comes first and the fixed panels go before the values written into them. The status
// is drawn as stopped whatever state_.transport holds. The viewport in force at the end is that of
// the marker offsets, since show_stopped restores what it found.
void Screen::draw_editor_screen() {
    windows_.set_attr(attr::normal);
    use(whole_screen);
    windows_.clear_viewport();
    api_.VioSetCurPos(parked_cursor_row, parked_cursor_column, screen_handle);

    draw_title_and_buffer_panel();
    draw_marker_panel();
    draw_key_list_panel();

    // Drawing the key list left its own viewport and attribute in force, so both are set again
    // before the labels.
    use(whole_screen);
    windows_.set_attr(attr::frame);
    put(8, 0, file_label);
    put(9, 0, port_label);
    windows_.set_attr(attr::normal);
    const std::string_view name(state_.file_name.data());
    // vp_file_name() runs while the arguments are evaluated, so the viewport is already in place
    // when put_field writes.
    windows_.put_field({0, 0, vp_file_name()}, name.empty() ? unnamed : name);
    write_port_name();

    write_position();
    write_end_of_data();
    write_buffer_size();
    draw_marker_numbers();
    for (std::uint16_t marker = 0; marker < marker_count; ++marker) write_marker_offset(marker);
    show_stopped();
}

void Screen::draw_title_and_buffer_panel() {
    windows_.set_attr(attr::title);
    windows_.put_field({0, 0, screen_columns}, title_line);
    windows_.put_field({1, 0, screen_columns},
                       std::string_view(title_rule.data(), title_rule.size()));
    windows_.set_attr(attr::normal);

    // Each frame moves the viewport, hence the return to the whole screen before the headings.
    for (const Rect& frame : counter_frames) draw_frame_at(frame);

    use(whole_screen);
    windows_.set_attr(attr::heading);
    windows_.put_field({2, 0, screen_columns}, buffer_heading);
    windows_.set_attr(attr::normal);
    put(3, 1, current_pos_label);
    put(3, 21, end_of_file_label);
    put(3, 41, buffer_size_label);
}

void Screen::draw_marker_panel() {
    draw_frame_at(marker_frame);
    // The junctions below are placed in the frame's own coordinates, borders included: row 0 is
    // its top edge and height - 1 its bottom edge.
    windows_.grow_viewport();
    windows_.set_attr(attr::frame);
    const std::uint16_t last_row = marker_frame.height - 1;
    for (const std::uint16_t column : {std::uint16_t{4}, std::uint16_t{17}}) {
        put_char(0, column, glyph::tee_down);
        put_char(last_row, column, glyph::tee_up);
        // Stops short of both edges, where the tees already stand.
        for (std::uint16_t row = 1; row < last_row; ++row) put_char(row, column, glyph::vertical);
    }

    use(whole_screen);
    windows_.set_attr(attr::heading);
    put(11, 0, marker_heading);
    windows_.set_attr(attr::normal);
    put(12, 0, marker_column_heading);
}

void Screen::draw_key_list_panel() {
    draw_frame_at(key_list_frame);
    windows_.grow_viewport();
    windows_.set_attr(attr::frame);
    // Together with the frame's top right corner these pieces close off a small box from column 31
    // on, for the label at column 32.
    put_char(0, 31, glyph::tee_down);
    put_char(1, 31, glyph::vertical);
    put(2, 31, more_box_bottom);
    windows_.set_attr(attr::normal);
    put(1, 32, more_label);

    use(whole_screen);
    windows_.set_attr(attr::key_list_heading);
    windows_.put_field({8, 40, 40}, key_list_heading);
    draw_key_list();
}

void Screen::draw_key_list() {
    vp_key_list();
    windows_.set_attr(attr::key_list);
    for (std::uint16_t row = 0; row < key_list_visible_lines; ++row) {
        // The top rows are cut short to keep clear of the box in the corner. This goes by screen
        // row, not by list line, so it holds at any scroll position. key_list_top is not checked
        // here: key_list_top + key_list_visible_lines must not exceed the length of the list.
        const std::uint16_t width =
            row < key_list_short_rows ? key_list_short_width : key_list_line_width;
        windows_.put_field({row, 0, width}, key_list_lines[state_.key_list_top + row]);
    }
}

void Screen::draw_marker_numbers() {
    windows_.set_attr(attr::normal);
    vp_marker_numbers();
    for (std::uint16_t marker = 0; marker < marker_count; ++marker) {
        // Marker 3 gives " 3 ". The array has no terminating zero, so the view takes its length
        // from marker_number_width; a single digit is enough for marker numbers up to 9.
        const char number[] = {' ', static_cast<char>('0' + marker), ' '};
        std::string_view text(number, marker_number_width);
        if (marker == state_.begin_marker) {
            text = "beg";
        } else if (marker == state_.end_marker) {
            text = "end";
        }
        windows_.put_field({marker, 0, marker_number_width}, text);
    }
}

// Can be called in the middle of other drawing, because `keep` restores viewport and attribute
// when it goes out of scope.
void Screen::show_status(std::string_view word, std::uint8_t attribute) {
    const KeepViewportAndAttr keep(windows_);
    use(preset::status_word);
    windows_.set_attr(attribute);
    windows_.put_field({0, 0, preset::status_word.width}, word);
}

// The caller must have chosen the viewport first, as `row` counts within it: 0 for the single
// counters, the marker number in the offsets column.
void Screen::write_counter(std::uint16_t row, std::int32_t value) {
    windows_.set_attr(attr::normal);
    windows_.put_field({row, 0, counter_width}, format_counter(value).view());
}

void Screen::write_position() {
    vp_position();
    write_counter(0, state_.position);
}

void Screen::write_end_of_data() {
    vp_end_of_data();
    write_counter(0, state_.end_of_data);
}

void Screen::write_buffer_size() {
    vp_buffer_size();
    write_counter(0, state_.buffer_size);
}

void Screen::write_marker_offset(std::uint16_t marker) {
    vp_marker_offsets();
    write_counter(marker, state_.markers[marker].offset);
}

void Screen::write_port_name() {
    windows_.set_attr(attr::normal);
    const std::uint16_t width = vp_port();
    // com_port is the index into port_names as it stands, so it must be below the number of names.
    windows_.put_field({0, 0, width}, port_names[state_.com_port]);
}

}  // namespace editor
