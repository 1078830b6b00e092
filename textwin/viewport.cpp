// The current viewport and attribute, and the monochrome mapping of attributes.
#include "textwin/screen_position.h"
#include "textwin/tables.h"
#include "textwin/text_windows.h"

namespace textwin {

namespace {

constexpr std::uint8_t blank = 0x20;
constexpr std::uint8_t blink_bit = 0x80;
constexpr std::uint8_t mono_black = 0x00;
constexpr std::uint8_t mono_grey = 0x07;
constexpr std::uint8_t mono_reverse = 0x70;

}  // namespace

void TextWindows::set_viewport(std::uint16_t top, std::uint16_t left, std::uint16_t height,
                               std::uint16_t width) {
    viewport_ = {top, left, height, width};
}

void TextWindows::get_viewport(std::uint16_t& top, std::uint16_t& left, std::uint16_t& height,
                               std::uint16_t& width) const {
    top = viewport_.top;
    left = viewport_.left;
    height = viewport_.height;
    width = viewport_.width;
}

std::uint8_t TextWindows::map_attr(std::uint8_t attribute) const {
    if (video_mode_.fbType != 0) return attribute;
    const std::uint8_t background = mono_table[(attribute >> 4) & 0x07];
    const std::uint8_t foreground = mono_table[attribute & 0x0F];
    // Equal halves would make the text invisible: show them as normal or reverse video.
    if (background == foreground && background == mono_black) return mono_grey;
    if (background == foreground && background == mono_grey) return mono_reverse;
    return static_cast<std::uint8_t>(background << 4 | foreground | (attribute & blink_bit));
}

void TextWindows::clear_viewport() {
    if (viewport_.height == 0 || viewport_.width == 0) return;
    const pcsim::VioCell fill{blank, map_attr(attribute_)};
    api_.VioScrollUp(viewport_.top, viewport_.left,
                     screen_position(long{viewport_.top} + viewport_.height - 1),
                     screen_position(long{viewport_.left} + viewport_.width - 1),
                     pcsim::vio_scroll_all, fill, 0);
}

void TextWindows::grow_viewport() {
    // Only the top and left edges are checked: callers grow a viewport that a frame has just
    // shrunk, which always has room below and to the right.
    if (viewport_.top > 0 && long{viewport_.height} <= long{video_mode_.row} - 2) {
        --viewport_.top;
        viewport_.height = static_cast<std::uint16_t>(viewport_.height + 2);
    }
    if (viewport_.left > 0 && long{viewport_.width} <= long{video_mode_.col} - 2) {
        --viewport_.left;
        viewport_.width = static_cast<std::uint16_t>(viewport_.width + 2);
    }
}

void TextWindows::shrink_viewport() {
    if (viewport_.height > 2) {
        viewport_.top = screen_position(long{viewport_.top} + 1);
        viewport_.height = static_cast<std::uint16_t>(viewport_.height - 2);
    }
    if (viewport_.width > 2) {
        viewport_.left = screen_position(long{viewport_.left} + 1);
        viewport_.width = static_cast<std::uint16_t>(viewport_.width - 2);
    }
}

}  // namespace textwin
