// The text-mode video state: 80 x 25 cells of character and attribute in video memory at
// B800:0000, the cursor position, and whether the adapter shows colours. The OS/2-family Vio
// calls work on it; the host console draws it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "pcsim/types.h"

namespace pcsim {

class Memory;

class Video {
  public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;
    static constexpr int cell_bytes = rows * columns * 2;
    using Cells = std::array<std::uint8_t, cell_bytes>;

    explicit Video(Memory& memory) : memory_(memory) {}

    std::uint8_t character(int row, int column) const;
    std::uint8_t attribute(int row, int column) const;
    void set_cell(int row, int column, std::uint8_t character, std::uint8_t attribute);
    void set_character(int row, int column, std::uint8_t character);
    void set_attribute(int row, int column, std::uint8_t attribute);
    void snapshot(Cells& out) const;

    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }
    void set_cursor(int row, int column);

    // A colour adapter (fbType not 0) or a monochrome-compatible one (fbType 0).
    bool colour() const { return colour_; }
    void set_colour(bool colour) { colour_ = colour; }

    // Grows on every change of cells or cursor, so a console redraws only when needed.
    std::uint64_t generation() const { return generation_; }

    static constexpr bool on_screen(int row, int column) {
        return row >= 0 && row < rows && column >= 0 && column < columns;
    }

  private:
    std::uint32_t cell_address(int row, int column) const;

    Memory& memory_;
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    bool colour_ = true;
    std::uint64_t generation_ = 0;
};

}  // namespace pcsim
