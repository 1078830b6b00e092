// How the PC's 25-row text screen fits a terminal one row shorter: one row that shows nothing
// at the moment is left out and the others keep their order, so every line of text stays in
// view. Chosen anew for each frame from what the screen holds; pure.
#pragma once

#include <array>

#include "pcsim/video.h"

namespace host::terminal {

class RowFit {
  public:
    // Every row in its place: a terminal of 25 rows or more.
    RowFit() = default;

    // The fit of `cells` to `terminal_rows` rows (24, or 25 and more for every row). The row
    // left out is a blank one that does not hold the cursor (at `cursor_row`, -1 when the
    // cursor is off the screen): the one left out last time while it stays blank, else the
    // one nearest the bottom. A screen without a blank row loses its bottom row.
    static RowFit choose(const pcsim::Video::Cells& cells, int terminal_rows, int cursor_row,
                         const RowFit& last);

    // How many of the terminal's rows the screen uses.
    int shown_rows() const { return dropped_ < 0 ? pcsim::Video::rows : pcsim::Video::rows - 1; }
    // The screen row left out, or -1.
    int dropped_row() const { return dropped_; }
    // The screen row shown on terminal row `row` (below shown_rows()).
    int screen_row(int row) const { return dropped_ >= 0 && row >= dropped_ ? row + 1 : row; }
    // The terminal row that shows screen row `row`, or -1 when it is left out.
    int terminal_row(int row) const;

    // The screen's cells rearranged into terminal rows; the rows past shown_rows() are blank.
    void arrange(const pcsim::Video::Cells& cells, pcsim::Video::Cells& out) const;

  private:
    explicit RowFit(int dropped) : dropped_(dropped) {}

    int dropped_ = -1;
};

// True when every character of screen row `row` is a blank (space, NUL or the blank 0FFh).
bool row_is_blank(const pcsim::Video::Cells& cells, int row);

}  // namespace host::terminal
