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

// Calls visit(i, row, column) for each of up to `wanted` cells from (row, column) on, into the
// following rows, stopping at the screen's end; returns how many it visited.
template <typename Visit>
int for_each_cell(std::uint16_t row, std::uint16_t column, int wanted, Visit visit) {
    const int first = row * columns + column;
    const int count = std::min(wanted, screen_cells - first);
    for (int i = 0; i < count; ++i) visit(i, (first + i) / columns, (first + i) % columns);
    return count;
}

// A scroll rectangle clipped to the screen; empty when its corners are crossed.
struct Rectangle {
    int top, left, bottom, right;
    int height() const { return bottom - top + 1; }
    int width() const { return right - left + 1; }
    bool contains(int row, int column) const {
        return row >= top && row <= bottom && column >= left && column <= right;
    }
};

std::uint16_t clip_rectangle(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                             std::uint16_t right, HVIO hvio, Rectangle& out) {
    if (hvio != 0) return api_error::vio_invalid_handle;
    if (top >= rows || top > bottom) return api_error::vio_bad_row;
    if (left >= columns || left > right) return api_error::vio_bad_column;
    out = {top, left, std::min<int>(bottom, rows - 1), std::min<int>(right, columns - 1)};
    return api_error::none;
}

// One step of a scroll: a row up (1, 0), a column left (0, 1) or right (0, -1). Each cell takes
// the contents of the cell that many steps on from it.
struct ScrollStep {
    int rows, columns;
};

// Moves the contents of the rectangle (clipped to the screen) `count` steps, at most its size,
// beyond which all of it goes, and fills what is vacated. The cells are walked from the side the
// contents move towards, so that every cell is read before it is overwritten.
std::uint16_t scroll_rectangle(Video& video, std::uint16_t top, std::uint16_t left,
                               std::uint16_t bottom, std::uint16_t right, HVIO hvio,
                               std::uint16_t count, ScrollStep step, const VioCell& fill) {
    Rectangle r{};
    if (auto refused = clip_rectangle(top, left, bottom, right, hvio, r)) return refused;
    const int moved = std::min<int>(count, step.rows != 0 ? r.height() : r.width());
    const int from_row = step.rows * moved;
    const int from_column = step.columns * moved;
    for (int i = 0; i < r.height(); ++i) {
        const int row = from_row < 0 ? r.bottom - i : r.top + i;
        for (int j = 0; j < r.width(); ++j) {
            const int column = from_column < 0 ? r.right - j : r.left + j;
            const int source_row = row + from_row;
            const int source_column = column + from_column;
            if (r.contains(source_row, source_column)) {
                video.set_cell(row, column, video.character(source_row, source_column),
                               video.attribute(source_row, source_column));
            } else {
                video.set_cell(row, column, fill[0], fill[1]);
            }
        }
    }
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
    count = static_cast<std::uint16_t>(for_each_cell(row, column, count, [&](int i, int r, int c) {
        buffer[i] = static_cast<char>(video.character(r, c));
    }));
    return api_error::none;
}

std::uint16_t OsApi::VioReadCellStr(std::uint8_t* buffer, std::uint16_t& count, std::uint16_t row,
                                    std::uint16_t column, HVIO hvio) {
    if (auto refused = check_position(row, column, hvio)) {
        count = 0;
        return refused;
    }
    const Video& video = machine_.video();
    const int cells = for_each_cell(row, column, count / 2, [&](int i, int r, int c) {
        buffer[2 * i] = video.character(r, c);
        buffer[2 * i + 1] = video.attribute(r, c);
    });
    count = static_cast<std::uint16_t>(cells * 2);
    return api_error::none;
}

std::uint16_t OsApi::VioWrtCellStr(const std::uint8_t* cells, std::uint16_t count,
                                   std::uint16_t row, std::uint16_t column, HVIO hvio) {
    if (auto refused = check_position(row, column, hvio)) return refused;
    Video& video = machine_.video();
    for_each_cell(row, column, count / 2, [&](int i, int r, int c) {
        video.set_cell(r, c, cells[2 * i], cells[2 * i + 1]);
    });
    return api_error::none;
}

std::uint16_t OsApi::VioWrtCharStrAtt(const char* text, std::uint16_t count, std::uint16_t row,
                                      std::uint16_t column, const std::uint8_t& attribute,
                                      HVIO hvio) {
    if (auto refused = check_position(row, column, hvio)) return refused;
    Video& video = machine_.video();
    for_each_cell(row, column, count, [&](int i, int r, int c) {
        video.set_cell(r, c, static_cast<std::uint8_t>(text[i]), attribute);
    });
    return api_error::none;
}

std::uint16_t OsApi::VioWrtNAttr(const std::uint8_t& attribute, std::uint16_t count,
                                 std::uint16_t row, std::uint16_t column, HVIO hvio) {
    if (auto refused = check_position(row, column, hvio)) return refused;
    Video& video = machine_.video();
    for_each_cell(row, column, count,
                  [&](int, int r, int c) { video.set_attribute(r, c, attribute); });
    return api_error::none;
}

std::uint16_t OsApi::VioWrtNCell(const VioCell& cell, std::uint16_t count, std::uint16_t row,
                                 std::uint16_t column, HVIO hvio) {
    if (auto refused = check_position(row, column, hvio)) return refused;
    Video& video = machine_.video();
    for_each_cell(row, column, count,
                  [&](int, int r, int c) { video.set_cell(r, c, cell[0], cell[1]); });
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
    return scroll_rectangle(machine_.video(), top, left, bottom, right, hvio, lines, {1, 0}, fill);
}

std::uint16_t OsApi::VioScrollLf(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                                 std::uint16_t right, std::uint16_t columns_to_move,
                                 const VioCell& fill, HVIO hvio) {
    return scroll_rectangle(machine_.video(), top, left, bottom, right, hvio, columns_to_move,
                            {0, 1}, fill);
}

std::uint16_t OsApi::VioScrollRt(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                                 std::uint16_t right, std::uint16_t columns_to_move,
                                 const VioCell& fill, HVIO hvio) {
    return scroll_rectangle(machine_.video(), top, left, bottom, right, hvio, columns_to_move,
                            {0, -1}, fill);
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
