// The editor screen: drawn whole once at start-up, afterwards rewritten only in its variable
// parts (counters, status word, marker list, file name, port name, instructions list), each
// addressed through its viewport preset.
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/editor_state.h"
#include "editor/screen_layout.h"
#include "textwin/text_windows.h"

namespace editor {

// Keeps the caller's viewport and attribute across drawing elsewhere on the screen: saved on
// construction, put back on destruction.
class KeepViewportAndAttr {
  public:
    explicit KeepViewportAndAttr(textwin::TextWindows& windows) : windows_(windows) {
        windows_.get_viewport(saved_.top, saved_.left, saved_.height, saved_.width);
        saved_attribute_ = windows_.get_attr();
    }
    ~KeepViewportAndAttr() {
        windows_.set_viewport(saved_.top, saved_.left, saved_.height, saved_.width);
        windows_.set_attr(saved_attribute_);
    }
    KeepViewportAndAttr(const KeepViewportAndAttr&) = delete;
    KeepViewportAndAttr& operator=(const KeepViewportAndAttr&) = delete;

  private:
    textwin::TextWindows& windows_;
    textwin::Viewport saved_;
    std::uint8_t saved_attribute_ = 0;
};

class Screen {
  public:
    Screen(textwin::TextWindows& windows, pcsim::OsApi& api, const EditorState& state)
        : windows_(windows), api_(api), state_(state) {}

    // Draws every panel, counter and list from the state; leaves the cursor parked.
    void draw_editor_screen();

    // The presets: each makes its rectangle the viewport and returns its width.
    std::uint16_t vp_position() { return use(preset::position); }
    std::uint16_t vp_end_of_data() { return use(preset::end_of_data); }
    std::uint16_t vp_buffer_size() { return use(preset::buffer_size); }
    std::uint16_t vp_marker_numbers() { return use(preset::marker_numbers); }
    std::uint16_t vp_marker_offsets() { return use(preset::marker_offsets); }
    std::uint16_t vp_marker_comments() { return use(preset::marker_comments); }
    std::uint16_t vp_file_name() { return use(preset::file_name); }
    std::uint16_t vp_port() { return use(preset::port); }
    std::uint16_t vp_key_list() { return use(preset::key_list); }

    // The status word; each keeps the caller's viewport and attribute.
    void show_stopped() { show_status(status_stopped, attr::stopped); }
    void show_recording() { show_status(status_recording, attr::recording); }
    void show_playing() { show_status(status_playing, attr::playing); }

    // The 14 visible lines of the instructions list from key_list_top on; leaves the list's
    // viewport and attribute in force.
    void draw_key_list();
    // "beg", "end" or the digit of each marker; leaves that viewport and attribute in force.
    void draw_marker_numbers();

    // Counter writers: the preset, attribute 07h and the value as ten digits. They leave the
    // preset's viewport and attribute 07h in force.
    void write_position();
    void write_end_of_data();
    void write_buffer_size();
    void write_marker_offset(std::uint16_t marker);
    // The port name of com_port, in attribute 07h.
    void write_port_name();

  private:
    std::uint16_t use(const Rect& rect);
    void show_status(std::string_view word, std::uint8_t attribute);
    void write_counter(std::uint16_t row, std::int32_t value);
    void put(std::uint16_t row, std::uint16_t column, std::string_view text);
    void put_char(std::uint16_t row, std::uint16_t column, char character);
    void draw_frame_at(const Rect& rect);
    void draw_title_and_buffer_panel();
    void draw_marker_panel();
    void draw_key_list_panel();

    textwin::TextWindows& windows_;
    pcsim::OsApi& api_;
    const EditorState& state_;
};

// A counter as the screen shows it: ten decimal digits with leading zeros (room for the sign
// and all digits of any 32-bit value, although offsets are never negative).
struct CounterText {
    char digits[16];
    std::string_view view() const { return digits; }
};
CounterText format_counter(std::int32_t value);

}  // namespace editor
