// The text-mode video state of the PC model.
#include "pcsim/video.h"

#include "pcsim/bios_data.h"
#include "pcsim/memory.h"

namespace pcsim {

// Maps each cell to two bytes of video memory, row by row, character first and attribute after it:
// row 1, column 2 is cell 82 and starts 164 bytes in. Positions are not checked here, so callers
// must pass ones on the screen. The setters also raise the generation count, by which a console
// knows to redraw.
std::uint32_t Video::cell_address(int row, int column) const {
    return bios_data::video_memory.linear() +
           static_cast<std::uint32_t>((row * columns + column) * 2);
}

std::uint8_t Video::character(int row, int column) const {
    return memory_.read8(cell_address(row, column));
}

std::uint8_t Video::attribute(int row, int column) const {
    return memory_.read8(cell_address(row, column) + 1);
}

void Video::set_cell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    memory_.write8(cell_address(row, column), character);
    memory_.write8(cell_address(row, column) + 1, attribute);
    ++generation_;
}

void Video::set_character(int row, int column, std::uint8_t character) {
    memory_.write8(cell_address(row, column), character);
    ++generation_;
}

void Video::set_attribute(int row, int column, std::uint8_t attribute) {
    memory_.write8(cell_address(row, column) + 1, attribute);
    ++generation_;
}

void Video::snapshot(Cells& out) const {
    memory_.copy_out(bios_data::video_memory.linear(), out);
}

// Stores the position unchecked; VioWrtTTY clamps one off the screen before printing.
void Video::set_cursor(int row, int column) {
    cursor_row_ = row;
    cursor_column_ = column;
    ++generation_;
}

}  // namespace pcsim
