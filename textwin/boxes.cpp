// The three standard boxes: a one-second message, a box that stays up during an operation, and
// a yes/no question. All show one line of text in a double frame on rows 10 to 12, centred.
#include <algorithm>

#include "textwin/tables.h"
#include "textwin/text_windows.h"

namespace textwin {

namespace {

// The frame and the blank on each side of the text.
constexpr long box_margin = 2;

// Pushes the box window and draws it. The screen width comes from the video mode record; before
// the program has read it (zeros) the standard 80 columns are used. A text wider than the box
// can be is cut, so the box always stays on the screen.
void show_box(TextWindows& windows, std::string_view text) {
    const long mode_columns = windows.video_mode().col;
    const long columns = mode_columns > 0 ? mode_columns : TextWindows::initial_viewport.width;
    const long longest = std::max(columns - 2 * box_margin, 0L);
    const std::string_view shown = text.substr(0, static_cast<std::size_t>(longest));
    const long n = static_cast<long>(shown.size());
    const long x = (columns - n) / 2;

    windows.push_window(box_top_row, static_cast<std::uint16_t>(x - box_margin), box_height,
                        static_cast<std::uint16_t>(n + 2 * box_margin));
    windows.draw_frame(box_attribute, static_cast<std::uint16_t>(FrameStyleNumber::double_line));
    windows.set_attr(box_attribute);
    windows.clear_viewport();
    windows.put_field({0, 1, static_cast<std::uint16_t>(n)}, shown);
}

}  // namespace

void TextWindows::message_box(std::string_view text) {
    show_box(*this, text);
    api_.DosSleep(message_box_ms);
    pop_window();
}

void TextWindows::progress_box(std::string_view text) {
    show_box(*this, text);
}

bool TextWindows::ask_yes_no(std::string_view text, pcsim::KBDKEYINFO& key) {
    show_box(*this, text);
    std::uint16_t top = 0;
    std::uint16_t left = 0;
    std::uint16_t height = 0;
    std::uint16_t width = 0;
    get_viewport(top, left, height, width);
    // The cursor waits on the blank just after the text.
    api_.VioSetCurPos(top, static_cast<std::uint16_t>(left + width - 1), 0);
    wait_key(key);
    pop_window();
    return key.chChar == 'Y' || key.chChar == 'y';
}

}  // namespace textwin
