// Choosing the row a 24-row terminal leaves out.
#include "host/terminal/row_fit.h"

#include <cstring>

namespace host::terminal {
namespace {

using pcsim::Video;

constexpr std::size_t row_bytes = Video::columns * 2;

constexpr bool is_blank_character(std::uint8_t character) {
    return character == 0x00 || character == 0x20 || character == 0xFF;
}

bool can_drop(const Video::Cells& cells, int row, int cursor_row) {
    return row >= 0 && row != cursor_row && row_is_blank(cells, row);
}

}  // namespace

bool row_is_blank(const Video::Cells& cells, int row) {
    const std::size_t start = static_cast<std::size_t>(row) * row_bytes;
    for (std::size_t cell = start; cell < start + row_bytes; cell += 2) {
        if (!is_blank_character(cells[cell])) return false;
    }
    return true;
}

RowFit RowFit::choose(const Video::Cells& cells, int terminal_rows, int cursor_row,
                      const RowFit& last) {
    if (terminal_rows >= Video::rows) return RowFit{};
    // Keeping the same row while it stays blank keeps the rest of the screen where it was.
    if (can_drop(cells, last.dropped_, cursor_row)) return RowFit{last.dropped_};
    // From the bottom, where a page's trailing blank lines are, rather than the blank line
    // between its paragraphs.
    for (int row = Video::rows - 1; row >= 0; --row) {
        if (can_drop(cells, row, cursor_row)) return RowFit{row};
    }
    return RowFit{Video::rows - 1};
}

int RowFit::terminal_row(int row) const {
    if (dropped_ < 0 || row < dropped_) return row;
    return row == dropped_ ? -1 : row - 1;
}

void RowFit::arrange(const Video::Cells& cells, Video::Cells& out) const {
    for (int row = 0; row < shown_rows(); ++row) {
        std::memcpy(&out[static_cast<std::size_t>(row) * row_bytes],
                    &cells[static_cast<std::size_t>(screen_row(row)) * row_bytes], row_bytes);
    }
    const std::size_t used = static_cast<std::size_t>(shown_rows()) * row_bytes;
    for (std::size_t cell = used; cell < out.size(); cell += 2) {
        out[cell] = ' ';
        out[cell + 1] = 0x07;
    }
}

}  // namespace host::terminal
