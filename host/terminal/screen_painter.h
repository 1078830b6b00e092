// Turns the PC's 80 x 25 text screen into the ANSI bytes that bring a terminal up to date:
// only the cells that changed since the last paint, the cursor moved only where needed and
// attributes sent only when they change. On a terminal of 24 rows one blank row is left out
// (see RowFit). Pure: it writes into a string, never to a terminal.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "host/terminal/cell_style.h"
#include "host/terminal/glyph_table.h"
#include "host/terminal/row_fit.h"
#include "pcsim/video.h"

namespace host::terminal {

struct ScreenImage {
    const pcsim::Video::Cells& cells;
    int cursor_row;
    int cursor_column;
    ColourMode mode;
    // The terminal's rows: 25 or more show the screen cell for cell, 24 leave out one blank
    // row (fewer are not drawn on).
    int rows = pcsim::Video::rows;
};

class ScreenPainter {
  public:
    // Draws the characters with `glyphs` (the UTF-8 ones unless told otherwise).
    explicit ScreenPainter(GlyphTable glyphs = {}) : glyphs_(std::move(glyphs)) {}

    // Forgets what the terminal shows (a new or resized screen, something drawn over it):
    // the next paint clears the terminal and draws every cell.
    void invalidate() {
        painted_ = false;
        cursor_visible_.reset();
    }

    // Appends the bytes that change the terminal from the last painted image to `image`;
    // nothing when the two are the same.
    void paint(const ScreenImage& image, std::string& out);

  private:
    void paint_rows(const ScreenImage& image, int rows, std::string& out);

    struct Position {
        int row;
        int column;
        friend constexpr bool operator==(Position, Position) = default;
    };

    void paint_cell(const ScreenImage& image, Position at, std::string& out);
    void move_to(const ScreenImage& image, Position at, std::string& out);
    bool fill_gap(const ScreenImage& image, Position at, std::string& out);
    void place_cursor(const ScreenImage& image, std::string& out);
    void set_cursor_visible(bool visible, std::string& out);
    CellStyle cell_style(const ScreenImage& image, Position at) const;

    GlyphTable glyphs_;
    bool painted_ = false;
    ColourMode painted_mode_ = ColourMode::colour;
    int painted_rows_ = pcsim::Video::rows;
    pcsim::Video::Cells shown_{};
    // The screen's rows as the terminal shows them, when it leaves one out.
    RowFit fit_;
    pcsim::Video::Cells arranged_{};
    // What the terminal is known to be in; nothing while unknown (after a clear, or at the
    // last column, where the next character would wrap).
    std::optional<CellStyle> style_;
    std::optional<Position> position_;
    std::optional<bool> cursor_visible_;
};

// The notice shown instead of the screen while the terminal is smaller than 80 x 24, wrapped
// by words to the terminal's width, with how to quit; where that does not fit, the same in
// short, and at worst "80x24 needed" cut to the width.
std::string size_notice(int columns, int rows);

}  // namespace host::terminal
