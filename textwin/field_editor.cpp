// The single-line field editor, which edits a field in place on the screen with the caller's
// buffer kept identical to it, and the reading of a field back from the screen.
#include <algorithm>
#include <cstring>

#include "textwin/edit_keys.h"
#include "textwin/screen_position.h"
#include "textwin/text_windows.h"

namespace textwin {

namespace {

constexpr char blank = ' ';

// The field as it lies on the screen: its row, first column and the width being edited.
struct FieldOnScreen {
    std::uint16_t row;
    std::uint16_t first_column;
    std::uint16_t width;

    std::uint16_t column_at(std::uint16_t pos) const {
        return screen_position(long{first_column} + pos);
    }
    std::uint16_t last_column() const { return screen_position(long{first_column} + width - 1); }
};

std::uint16_t key_word(const pcsim::KBDKEYINFO& key) {
    return static_cast<std::uint16_t>(key.chScan << 8 | key.chChar);
}

// Ends the text after its last non-blank; an all-blank text becomes empty.
void cut_trailing_blanks(std::span<char> buffer, std::uint16_t width) {
    std::size_t end = width;
    while (end > 0 && buffer[end - 1] == blank) --end;
    buffer[end] = '\0';
}

}  // namespace

void TextWindows::read_field(const Field& field, std::span<char> buffer) {
    if (buffer.empty()) return;
    auto count = static_cast<std::uint16_t>(std::min<std::size_t>(field.width, buffer.size() - 1));
    api_.VioReadCharStr(buffer.data(), count, screen_position(long{viewport_.top} + field.row),
                        screen_position(long{viewport_.left} + field.column), 0);
    buffer[count] = '\0';
}

std::uint16_t TextWindows::edit_field(const Field& field, std::span<char> buffer,
                                      std::uint16_t flags) {
    if (buffer.empty()) return 0;
    const FieldOnScreen on_screen{
        screen_position(long{viewport_.top} + field.row),
        screen_position(long{viewport_.left} + field.column),
        static_cast<std::uint16_t>(std::min<std::size_t>(field.width, buffer.size() - 1))};
    const std::uint16_t n = on_screen.width;
    const std::span<char> text = buffer.first(n + std::size_t{1});

    // Blanks first, so that cells the screen cannot give (off its edge) read as blanks too.
    std::fill_n(text.begin(), n, blank);
    if (flags & edit_from_screen) {
        read_field({field.row, field.column, n}, text);
        std::replace(text.begin(), text.begin() + n, '\0', blank);
    } else {
        put_field_buffer({field.row, field.column, n}, text.first(n));
    }
    text[n] = '\0';

    std::uint16_t pos = 0;
    bool place_cursor = true;
    for (;;) {
        if (place_cursor) api_.VioSetCurPos(on_screen.row, on_screen.column_at(pos), 0);
        pcsim::KBDKEYINFO key;
        wait_key(key);
        const pcsim::VioCell blank_cell{blank, map_attr(attribute_)};
        switch (edit_action(key.chScan, key.chChar, pos, n)) {
            case EditAction::end_editing:
                cut_trailing_blanks(text, n);
                return key_word(key);
            case EditAction::move_left:
                --pos;
                place_cursor = true;
                break;
            case EditAction::move_right:
                ++pos;
                place_cursor = true;
                break;
            case EditAction::delete_before:
                --pos;
                api_.VioSetCurPos(on_screen.row, on_screen.column_at(pos), 0);
                [[fallthrough]];
            case EditAction::delete_at:
                // Screen and buffer lose the character at pos and take a blank at the end.
                api_.VioScrollLf(on_screen.row, on_screen.column_at(pos), on_screen.row,
                                 on_screen.last_column(), 1, blank_cell, 0);
                std::memmove(&text[pos], &text[pos + 1u], n - pos);
                text[n - 1u] = blank;
                place_cursor = false;
                break;
            case EditAction::insert: {
                // Only insert mode: the field's last character is pushed out when it is full.
                const pcsim::VioCell typed{key.chChar, map_attr(attribute_)};
                api_.VioScrollRt(on_screen.row, on_screen.column_at(pos), on_screen.row,
                                 on_screen.last_column(), 1, typed, 0);
                std::memmove(&text[pos + 1u], &text[pos], n - 1u - pos);
                text[n] = '\0';
                text[pos] = static_cast<char>(key.chChar);
                ++pos;
                place_cursor = true;
                break;
            }
            case EditAction::ignore:
                place_cursor = false;
                break;
        }
    }
}

}  // namespace textwin
