// The text-window layer: one current viewport and attribute (mapped for monochrome screens),
// a stack of saved windows, frames and fields, the single-line field editor and the three
// standard boxes. All of it reaches the screen through the Vio calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "pcsim/vio.h"
#include "textwin/types.h"

namespace textwin {

// edit_field flags bit 0: start from the text the field shows, not from an empty field.
constexpr std::uint16_t edit_from_screen = 0x0001;

// The attribute and frame style of the standard boxes.
constexpr std::uint8_t box_attribute = 0x70;
// The rows of the standard boxes: the frame on rows 10 and 12, the text on row 11.
constexpr std::uint16_t box_top_row = 10;
constexpr std::uint16_t box_height = 3;
// How long message_box shows its text.
constexpr std::uint32_t message_box_ms = 1000;

class TextWindows {
  public:
    static constexpr std::size_t max_windows = 16;
    static constexpr std::uint8_t initial_attribute = 0x07;
    static constexpr Viewport initial_viewport{0, 0, 25, 80};

    // Reads keys into the given record and returns once one key has been read, with the
    // viewport, attribute and cursor as they were (the editor's key wait).
    using KeyWait = std::function<void(pcsim::KBDKEYINFO&)>;
    // Gives a save area of the given size, or null when the heap has none.
    using SaveAreaAllocator = std::function<SaveArea(std::size_t bytes)>;

    explicit TextWindows(pcsim::OsApi& api);

    pcsim::OsApi& api() { return api_; }

    // The program-wide video mode record. It holds zeros until the program fills it with
    // VioGetMode at start-up; fbType chooses the monochrome mapping, row and col bound
    // grow_viewport, col centres the boxes.
    pcsim::VIOMODEINFO& video_mode() { return video_mode_; }
    const pcsim::VIOMODEINFO& video_mode() const { return video_mode_; }

    // The key wait of edit_field and ask_yes_no; an empty function restores the default,
    // KbdCharIn in waiting mode.
    void set_key_wait(KeyWait key_wait);
    // Where save areas come from; an empty function restores the default, the C++ heap.
    void set_save_area_allocator(SaveAreaAllocator allocator);

    // Viewport and attribute.
    void set_attr(std::uint8_t attribute) { attribute_ = attribute; }
    std::uint8_t get_attr() const { return attribute_; }
    void set_viewport(std::uint16_t top, std::uint16_t left, std::uint16_t height,
                      std::uint16_t width);
    void get_viewport(std::uint16_t& top, std::uint16_t& left, std::uint16_t& height,
                      std::uint16_t& width) const;
    const Viewport& viewport() const { return viewport_; }
    // The attribute to write on this video mode: unchanged in a colour mode, mapped through
    // the monochrome table in a monochrome-compatible one.
    std::uint8_t map_attr(std::uint8_t attribute) const;
    // Blanks the viewport in map_attr(current attribute); the cursor stays.
    void clear_viewport();
    // One cell wider on every side where the screen allows (top and left edges only).
    void grow_viewport();
    // One cell narrower on every side while it stays at least one cell high and wide.
    void shrink_viewport();

    // Window stack. push_window saves the rectangle's cells, the viewport, cursor and
    // attribute and makes the rectangle the viewport; pop_window puts all of it back. Both end
    // the program through fatal_error when the stack is full, the heap is empty or (pop) there
    // is nothing stacked.
    void push_window(std::uint16_t top, std::uint16_t left, std::uint16_t height,
                     std::uint16_t width);
    void pop_window();
    std::size_t window_count() const { return window_count_; }
    const SavedWindow& saved_window(std::size_t index) const { return windows_.at(index); }
    // Shows the text at the top-left corner of the screen and ends the program with exit
    // status 1.
    [[noreturn]] void fatal_error(std::string_view text);

    // Frames and fields; none of these moves the cursor or changes the current attribute.
    // Draws the frame on the viewport's outermost ring and shrinks the viewport by one cell on
    // every side. Refused (false, nothing drawn) for a style outside 0-6 or a viewport less
    // than 2 cells high or wide.
    bool draw_frame(std::uint8_t attribute, std::uint16_t style);
    // Writes the text, cut at the field's width, in map_attr(current attribute); the rest of
    // the field keeps what it showed.
    void put_field(const Field& field, std::string_view text);
    // Writes the field's width characters of the buffer (at most the buffer's size).
    void put_field_buffer(const Field& field, std::span<const char> buffer);
    // Sets the attribute of the field's cells to map_attr(attribute); the characters stay.
    void set_field_attr(const Field& field, std::uint8_t attribute);

    // Field editing.
    // Reads the field's characters from the screen into the buffer and ends them with a NUL
    // (at most buffer.size() - 1 characters).
    void read_field(const Field& field, std::span<char> buffer);
    // Lets the user edit the field in place and returns the key word (scan code high,
    // character low) of the key that ended editing. On return the buffer holds the text with
    // trailing blanks cut, NUL-terminated. flags edit_from_screen: start from the text the
    // field shows. The buffer needs width + 1 bytes; a smaller one narrows the field to it.
    std::uint16_t edit_field(const Field& field, std::span<char> buffer, std::uint16_t flags);

    // Standard boxes: one line of text in a double frame on rows 10 to 12, centred. The text
    // must be at most col - 4 characters long.
    // Shows the text for one second of machine time, then removes the box; keys typed
    // meanwhile stay queued.
    void message_box(std::string_view text);
    // Shows the box and leaves it pushed, its inner row the viewport and 70h the attribute;
    // the caller removes it with pop_window.
    void progress_box(std::string_view text);
    // Shows the question, reads one key into `key` through the key wait, removes the box and
    // answers whether the key was Y or y.
    bool ask_yes_no(std::string_view text, pcsim::KBDKEYINFO& key);

  private:
    void wait_key(pcsim::KBDKEYINFO& key);

    pcsim::OsApi& api_;
    pcsim::VIOMODEINFO video_mode_{};
    Viewport viewport_ = initial_viewport;
    std::uint8_t attribute_ = initial_attribute;
    std::array<SavedWindow, max_windows> windows_{};
    std::size_t window_count_ = 0;
    KeyWait key_wait_;
    SaveAreaAllocator allocate_save_area_;
};

}  // namespace textwin
