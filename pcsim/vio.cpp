// The OS/2-family screen, keyboard and timing calls over the model's video memory, keyboard
// buffer and clock.
#include "pcsim/vio.h"

#include <algorithm>
#include <optional>

#include "pcsim/machine.h"

namespace pcsim {

namespace {

constexpr int rows = Video::rows;
constexpr int columns = Video::columns;
constexpr int screen_cells = rows * columns;

constexpr std::uint8_t blank = 0x20;
constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t line_feed = 0x0A;
constexpr std::uint8_t backspace = 0x08;
constexpr std::uint8_t bell = 0x07;
constexpr std::uint8_t tab = 0x09;
constexpr int tab_stop = 8;

// The 80 x 25 colour text mode as the adapter reports it: 16 colours on a 720 x 400 raster.
constexpr std::uint8_t mode_colour_text = 0x01;
constexpr std::uint8_t mode_mono_text = 0x00;
constexpr std::uint8_t sixteen_colours = 4;
constexpr std::uint16_t raster_width = 720;
constexpr std::uint16_t raster_height = 400;

// The first cell of a string operation, or the reason it is refused.
std::uint16_t check_position(std::uint16_t row, std::uint16_t column, HVIO hvio) {
    if (hvio != 0) return api_error::vio_invalid_handle;
    if (row >= rows) return api_error::vio_bad_row;
    if (column >= columns) return api_error::vio_bad_column;
    return api_error::none;
}

int cell_index(std::uint16_t row, std::uint16_t column) {
    return row * columns + column;
}

// How many of `wanted` cells fit from `first` to the screen's end.
int cells_to_screen_end(int first, int wanted) {
    return std::min(wanted, screen_cells - first);
}

// A scroll rectangle clipped to the screen; empty when its corners are crossed.
struct Rectangle {
    int top, left, bottom, right;
    int height() const { return bottom - top + 1; }
    int width() const { return right - left + 1; }
};

std::uint16_t clip_rectangle(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                             std::uint16_t right, HVIO hvio, Rectangle& out) {
    if (hvio != 0) return api_error::vio_invalid_handle;
    if (top >= rows || top > bottom) return api_error::vio_bad_row;
    if (left >= columns || left > right) return api_error::vio_bad_column;
    out = {top, left, std::min<int>(bottom, rows - 1), std::min<int>(right, columns - 1)};
    return api_error::none;
}

}  // namespace

std::uint16_t OsApi::VioGetMode(VIOMODEINFO& mode, HVIO hvio) {
    if (hvio != 0) return api_error::vio_invalid_handle;
    if (mode.cb < 2) return api_error::invalid_parameter;
    // Only the fields that the caller's length covers are filled, as on the platform.
    const std::uint16_t cb = std::min(mode.cb, vio_mode_info_size);
    if (cb >= 3) mode.fbType = machine_.video().colour() ? mode_colour_text : mode_mono_text;
    if (cb >= 4) mode.color = sixteen_colours;
    if (cb >= 6) mode.col = columns;
    if (cb >= 8) mode.row = rows;
    if (cb >= 10) mode.hres = raster_width;
    if (cb >= 12) mode.vres = raster_height;
    if (cb >= 13) mode.fmt_ID = 0;
    if (cb >= 14) mode.attrib = 0;
    mode.cb = cb;
    return api_error::none;
}

std::uint16_t OsApi::VioGetCurPos(std::uint16_t& row, std::uint16_t& column, HVIO hvio) {
    if (hvio != 0) return api_error::vio_invalid_handle;
    const Video& video = machine_.video();
    row = static_cast<std::uint16_t>(video.cursor_row());
    column = static_cast<std::uint16_t>(video.cursor_column());
    return api_error::none;
}

std::uint16_t OsApi::VioSetCurPos(std::uint16_t row, std::uint16_t column, HVIO hvio) {
    if (auto refused = check_position(row, column, hvio)) return refused;
    machine_.video().set_cursor(row, column);
    return api_error::none;
}

std::uint16_t OsApi::VioReadCharStr(char* buffer, std::uint16_t& count, std::uint16_t row,
                                    std::uint16_t column, HVIO hvio) {
    if (auto refused = check_position(row, column, hvio)) {
        count = 0;
        return refused;
    }
    const Video& video = machine_.video();
    const int first = cell_index(row, column);
    const int n = cells_to_screen_end(first, count);
    for (int i = 0; i < n; ++i) {
        const int cell = first + i;
        buffer[i] = static_cast<char>(video.character(cell / columns, cell % columns));
    }
    count = static_cast<std::uint16_t>(n);
    return api_error::none;
}

std::uint16_t OsApi::VioReadCellStr(std::uint8_t* buffer, std::uint16_t& count, std::uint16_t row,
                                    std::uint16_t column, HVIO hvio) {
    if (auto refused = check_position(row, column, hvio)) {
        count = 0;
        return refused;
    }
    const Video& video = machine_.video();
    const int first = cell_index(row, column);
    const int n = cells_to_screen_end(first, count / 2);
    for (int i = 0; i < n; ++i) {
        const int cell = first + i;
        buffer[2 * i] = video.character(cell / columns, cell % columns);
        buffer[2 * i + 1] = video.attribute(cell / columns, cell % columns);
    }
    count = static_cast<std::uint16_t>(n * 2);
    return api_error::none;
}

std::uint16_t OsApi::VioWrtCellStr(const std::uint8_t* cells, std::uint16_t count,
                                   std::uint16_t row, std::uint16_t column, HVIO hvio) {
    if (auto refused = check_position(row, column, hvio)) return refused;
    Video& video = machine_.video();
    const int first = cell_index(row, column);
    const int n = cells_to_screen_end(first, count / 2);
    for (int i = 0; i < n; ++i) {
        const int cell = first + i;
        video.set_cell(cell / columns, cell % columns, cells[2 * i], cells[2 * i + 1]);
    }
    return api_error::none;
}

std::uint16_t OsApi::VioWrtCharStrAtt(const char* text, std::uint16_t count, std::uint16_t row,
                                      std::uint16_t column, const std::uint8_t& attribute,
                                      HVIO hvio) {
    if (auto refused = check_position(row, column, hvio)) return refused;
    Video& video = machine_.video();
    const int first = cell_index(row, column);
    const int n = cells_to_screen_end(first, count);
    for (int i = 0; i < n; ++i) {
        const int cell = first + i;
        video.set_cell(cell / columns, cell % columns, static_cast<std::uint8_t>(text[i]),
                       attribute);
    }
    return api_error::none;
}

std::uint16_t OsApi::VioWrtNAttr(const std::uint8_t& attribute, std::uint16_t count,
                                 std::uint16_t row, std::uint16_t column, HVIO hvio) {
    if (auto refused = check_position(row, column, hvio)) return refused;
    Video& video = machine_.video();
    const int first = cell_index(row, column);
    const int n = cells_to_screen_end(first, count);
    for (int cell = first; cell < first + n; ++cell)
        video.set_attribute(cell / columns, cell % columns, attribute);
    return api_error::none;
}

std::uint16_t OsApi::VioWrtNCell(const VioCell& cell, std::uint16_t count, std::uint16_t row,
                                 std::uint16_t column, HVIO hvio) {
    if (auto refused = check_position(row, column, hvio)) return refused;
    Video& video = machine_.video();
    const int first = cell_index(row, column);
    const int n = cells_to_screen_end(first, count);
    for (int i = first; i < first + n; ++i)
        video.set_cell(i / columns, i % columns, cell[0], cell[1]);
    return api_error::none;
}

void OsApi::tty_line_feed() {
    Video& video = machine_.video();
    const int row = video.cursor_row();
    if (row < rows - 1) {
        video.set_cursor(row + 1, video.cursor_column());
        return;
    }
    // At the bottom the whole screen moves up; the new line takes the attribute of the cell
    // the cursor stands on, as the BIOS teletype service does.
    const VioCell fill{blank, video.attribute(row, video.cursor_column())};
    VioScrollUp(0, 0, rows - 1, columns - 1, 1, fill, 0);
}

void OsApi::tty_put(std::uint8_t character) {
    Video& video = machine_.video();
    const int row = video.cursor_row();
    const int column = video.cursor_column();
    switch (character) {
        case carriage_return:
            video.set_cursor(row, 0);
            return;
        case line_feed:
            tty_line_feed();
            return;
        case backspace:
            if (column > 0) video.set_cursor(row, column - 1);
            return;
        case bell:
            // The bell sounds on a terminal and prints nothing; the model has no tone
            // generator behind timer 2, so it is silent here.
            return;
        case tab: {
            const int stop = std::min((column / tab_stop + 1) * tab_stop, columns);
            for (int c = column; c < stop; ++c) tty_put(blank);
            return;
        }
        default:
            break;
    }
    video.set_character(row, column, character);
    if (column + 1 < columns) {
        video.set_cursor(row, column + 1);
    } else {
        video.set_cursor(row, 0);
        tty_line_feed();
    }
}

std::uint16_t OsApi::VioWrtTTY(const char* text, std::uint16_t count, HVIO hvio) {
    if (hvio != 0) return api_error::vio_invalid_handle;
    Video& video = machine_.video();
    // A cursor that someone placed off the screen is brought back before printing.
    if (!Video::on_screen(video.cursor_row(), video.cursor_column())) {
        video.set_cursor(std::clamp(video.cursor_row(), 0, rows - 1),
                         std::clamp(video.cursor_column(), 0, columns - 1));
    }
    for (std::uint16_t i = 0; i < count; ++i) tty_put(static_cast<std::uint8_t>(text[i]));
    return api_error::none;
}

std::uint16_t OsApi::VioScrollUp(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                                 std::uint16_t right, std::uint16_t lines, const VioCell& fill,
                                 HVIO hvio) {
    Rectangle r{};
    if (auto refused = clip_rectangle(top, left, bottom, right, hvio, r)) return refused;
    Video& video = machine_.video();
    const int shift = std::min<int>(lines, r.height());
    for (int row = r.top; row <= r.bottom; ++row) {
        const int source = row + shift;
        for (int column = r.left; column <= r.right; ++column) {
            if (source <= r.bottom) {
                video.set_cell(row, column, video.character(source, column),
                               video.attribute(source, column));
            } else {
                video.set_cell(row, column, fill[0], fill[1]);
            }
        }
    }
    return api_error::none;
}

std::uint16_t OsApi::scroll_sideways(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                                     std::uint16_t right, std::uint16_t columns_to_move,
                                     const VioCell& fill, Direction direction) {
    Rectangle r{};
    if (auto refused = clip_rectangle(top, left, bottom, right, 0, r)) return refused;
    Video& video = machine_.video();
    const int shift = std::min<int>(columns_to_move, r.width());
    for (int row = r.top; row <= r.bottom; ++row) {
        for (int step = 0; step < r.width(); ++step) {
            // Moving left, fill the row from its left end; moving right, from its right end,
            // so that every source cell is read before it is overwritten.
            const int column = direction == Direction::left ? r.left + step : r.right - step;
            const int source = direction == Direction::left ? column + shift : column - shift;
            if (source >= r.left && source <= r.right) {
                video.set_cell(row, column, video.character(row, source),
                               video.attribute(row, source));
            } else {
                video.set_cell(row, column, fill[0], fill[1]);
            }
        }
    }
    return api_error::none;
}

std::uint16_t OsApi::VioScrollLf(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                                 std::uint16_t right, std::uint16_t columns_to_move,
                                 const VioCell& fill, HVIO hvio) {
    if (hvio != 0) return api_error::vio_invalid_handle;
    return scroll_sideways(top, left, bottom, right, columns_to_move, fill, Direction::left);
}

std::uint16_t OsApi::VioScrollRt(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                                 std::uint16_t right, std::uint16_t columns_to_move,
                                 const VioCell& fill, HVIO hvio) {
    if (hvio != 0) return api_error::vio_invalid_handle;
    return scroll_sideways(top, left, bottom, right, columns_to_move, fill, Direction::right);
}

std::uint16_t OsApi::KbdCharIn(KBDKEYINFO& key, KbdWait wait, HKBD hkbd) {
    if (hkbd != 0) return api_error::kbd_invalid_handle;
    std::optional<KeyWord> read;
    if (wait == KbdWait::wait) {
        read = machine_.bios().read_key();
    } else {
        read = machine_.keyboard().pop();
        // Nothing typed yet: give the processor up until something can have changed, taking
        // what is typed meanwhile, so that a program polling the keyboard in a loop does not
        // keep a whole core busy.
        if (!read) {
            rest_until_key_or_refresh();
            read = machine_.keyboard().pop();
        }
    }
    key = KBDKEYINFO{};
    if (read) {
        key.chChar = read->character;
        key.chScan = read->scan;
        key.fbStatus = kbd_final_char_in;
        key.fsState = machine_.keyboard().shift_state();
        key.time = static_cast<std::uint32_t>(machine_.now() * 1000 / timer_input_hz);
    }
    return api_error::none;
}

void OsApi::rest_until_key_or_refresh() {
    Clock& clock = machine_.clock();
    if (!clock.real_time()) {
        machine_.wait_for_input(1);
        return;
    }
    // Between two batches of the real-time clock model time stands still: a program that
    // polls sees nothing new before the next one. So it rests while model time moves on by a
    // live counter's refresh (some 30 a second is smooth to the eye; waking with every batch
    // costs a wake-up of two threads each time), or until a key comes, which it then takes at
    // once so that its sound changes in the very next batch. The bound only keeps a stalled
    // clock from holding the program: it lasts longer than two bursts of batches (the sound
    // device's buffers), or rests would end early, with an extra wake-up each.
    constexpr Clocks counter_refresh = clocks_from_ms(30);
    constexpr int longest_wait_ms = 100;
    clock.rest_until(machine_.now() + counter_refresh, longest_wait_ms,
                     machine_.console_input_descriptor());
    machine_.wait_for_input(0);
}

std::uint16_t OsApi::DosSleep(std::uint32_t ms) {
    machine_.sleep_ms(ms);
    return api_error::none;
}

void OsApi::DosExit(std::uint16_t /*action*/, std::uint16_t exit_code) {
    // Both actions end the process: the program has a single thread.
    machine_.dos().terminate(exit_code);
}

}  // namespace pcsim
