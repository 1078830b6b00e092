// Frames around the current viewport and text in fields placed relative to it.
#include <algorithm>

#include "textwin/screen_position.h"
#include "textwin/tables.h"
#include "textwin/text_windows.h"

namespace textwin {

namespace {

// A frame needs a corner at each end of every edge.
constexpr std::uint16_t min_frame_size = 2;

}  // namespace

// Draws on the outermost cells of the viewport, then shrinks the viewport to the inside, so later
// fields are placed relative to the interior and a second call would nest another frame. On false
// nothing is drawn and the viewport is unchanged.
bool TextWindows::draw_frame(std::uint8_t attribute, std::uint16_t style) {
    if (style >= frame_styles.size()) return false;
    // Also keeps the subtractions of 2 below from wrapping in 16 bits; a size of exactly 2 leaves
    // an interior of zero.
    if (viewport_.height < min_frame_size || viewport_.width < min_frame_size) return false;
    const FrameStyle& chars = frame_styles[style];
    const std::uint8_t mapped = map_attr(attribute);
    const auto cell = [mapped](std::uint8_t character) {
        return pcsim::VioCell{character, mapped};
    };
    // Wide copies let the sums pass FFFFh, so that screen_position can clamp them.
    const long top = viewport_.top;
    const long left = viewport_.left;
    const std::uint16_t inner_width = static_cast<std::uint16_t>(viewport_.width - 2);
    const std::uint16_t top_row = viewport_.top;
    const std::uint16_t bottom_row = screen_position(top + viewport_.height - 1);
    const std::uint16_t left_column = viewport_.left;
    const std::uint16_t right_column = screen_position(left + viewport_.width - 1);

    api_.VioWrtNCell(cell(chars.top_left), 1, top_row, left_column, 0);
    api_.VioWrtNCell(cell(chars.top), inner_width, top_row, screen_position(left + 1), 0);
    api_.VioWrtNCell(cell(chars.top_right), 1, top_row, right_column, 0);
    // Covers only the rows between the corners; at height 2 it does not run.
    for (long row = top + 1; row < top + viewport_.height - 1; ++row)
        api_.VioWrtNCell(cell(chars.left), 1, screen_position(row), left_column, 0);
    for (long row = top + 1; row < top + viewport_.height - 1; ++row)
        api_.VioWrtNCell(cell(chars.right), 1, screen_position(row), right_column, 0);
    api_.VioWrtNCell(cell(chars.bottom_left), 1, bottom_row, left_column, 0);
    api_.VioWrtNCell(cell(chars.bottom), inner_width, bottom_row, screen_position(left + 1), 0);
    api_.VioWrtNCell(cell(chars.bottom_right), 1, bottom_row, right_column, 0);

    // The right side is built from the old viewport before the assignment. A viewport at row 10
    // with height 3 becomes row 11 with height 1.
    viewport_ = {screen_position(top + 1), screen_position(left + 1),
                 static_cast<std::uint16_t>(viewport_.height - 2), inner_width};
    return true;
}

void TextWindows::put_field(const Field& field, std::string_view text) {
    // The minimum is taken before narrowing, so a text of 65,540 characters is cut to the field
    // instead of wrapping to 4. A shorter text leaves the rest of the field untouched.
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), field.width));
    api_.VioWrtCharStrAtt(text.data(), count, screen_position(long{viewport_.top} + field.row),
                          screen_position(long{viewport_.left} + field.column),
                          map_attr(attribute_), 0);
}

// The span's size sets the length and no terminator is looked for; edit_field uses this to blank a
// field before editing.
void TextWindows::put_field_buffer(const Field& field, std::span<const char> buffer) {
    const auto count =
        static_cast<std::uint16_t>(std::min<std::size_t>(buffer.size(), field.width));
    api_.VioWrtCharStrAtt(buffer.data(), count, screen_position(long{viewport_.top} + field.row),
                          screen_position(long{viewport_.left} + field.column),
                          map_attr(attribute_), 0);
}

// Recolours cells without changing their characters or the current attribute_. The width is passed
// on as it is, so the caller keeps the field inside the viewport.
void TextWindows::set_field_attr(const Field& field, std::uint8_t attribute) {
    api_.VioWrtNAttr(map_attr(attribute), field.width,
                     screen_position(long{viewport_.top} + field.row),
                     screen_position(long{viewport_.left} + field.column), 0);
}

}  // namespace textwin
