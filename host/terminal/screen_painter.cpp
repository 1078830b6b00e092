// The screen diff: cells in row order, cursor moves by the shortest of rewriting a few unchanged
// cells, moving forward on the row, or addressing the cell.
#include "host/terminal/screen_painter.h"

#include <algorithm>
#include <array>
#include <vector>

namespace host::terminal {
namespace {

using pcsim::Video;

// Attributes are reset before the erase because many terminals fill erased cells with the current
// background colour.
constexpr std::string_view clear_screen = "\x1b[0m\x1b[2J";
constexpr std::string_view show_cursor = "\x1b[?25h";
constexpr std::string_view hide_cursor = "\x1b[?25l";
// Unchanged cells rewritten at most to skip over them, when that is shorter than a move.
constexpr int max_gap_fill = 4;

// Two bytes per cell, the character and then its attribute: row 1, column 2 gives (80 + 2) * 2 =
// 164, with the attribute at 165.
constexpr std::size_t cell_index(int row, int column) {
    return static_cast<std::size_t>((row * Video::columns + column) * 2);
}

void append_number(int value, std::string& out) {
    out += std::to_string(value);
}

// Cursor position, one-based on the terminal, with the shorter forms for column 1 and home.
void append_cursor_position(int row, int column, std::string& out) {
    out += "\x1b[";
    // The row can be left out only together with the column: (0, 0) gives "ESC [ H", (3, 0) gives
    // "ESC [ 4 H", but (0, 5) needs "ESC [ 1 ; 6 H".
    if (row != 0 || column != 0) append_number(row + 1, out);
    if (column != 0) {
        out += ';';
        append_number(column + 1, out);
    }
    out += 'H';
}

// Must agree with what append_cursor_forward writes, since fill_gap compares against it: 3 bytes
// for one column, 4 for two to nine, 5 for ten and up.
std::size_t cursor_forward_length(int count) {
    return count == 1 ? 3 : 3 + std::to_string(count).size();
}

void append_cursor_forward(int count, std::string& out) {
    out += "\x1b[";
    if (count != 1) append_number(count, out);
    out += 'C';
}

}  // namespace

CellStyle ScreenPainter::cell_style(const ScreenImage& image, Position at) const {
    return style_of(image.cells[cell_index(at.row, at.column) + 1], image.mode);
}

void ScreenPainter::paint(const ScreenImage& image, std::string& out) {
    if (image.rows >= Video::rows) {
        // Forgets the row left out earlier, so a later return to 24 rows chooses afresh from the
        // bottom.
        fit_ = RowFit{};
        paint_rows(image, Video::rows, out);
        return;
    }
    const bool cursor_shown = Video::on_screen(image.cursor_row, image.cursor_column);
    fit_ = RowFit::choose(image.cells, image.rows, cursor_shown ? image.cursor_row : -1, fit_);
    fit_.arrange(image.cells, arranged_);
    // A cursor on the row left out (only on a screen without a blank row) is hidden.
    const int cursor_row = cursor_shown ? fit_.terminal_row(image.cursor_row) : -1;
    paint_rows({arranged_, cursor_row, image.cursor_column, image.mode, image.rows},
               fit_.shown_rows(), out);
}

void ScreenPainter::paint_rows(const ScreenImage& image, int rows, std::string& out) {
    // A changed row count also forces a full paint, as shown_ then holds rows laid out for the
    // other height.
    const bool full = !painted_ || painted_mode_ != image.mode || painted_rows_ != rows;
    if (full) {
        out += clear_screen;
        style_.reset();
        position_.reset();
    }
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < Video::columns; ++column) {
            const std::size_t index = cell_index(row, column);
            // Both bytes count, so a cell whose attribute alone changed is drawn again.
            const bool same =
                shown_[index] == image.cells[index] && shown_[index + 1] == image.cells[index + 1];
            if (same && !full) continue;
            // A cursor left visible would flicker across the screen while cells are drawn.
            set_cursor_visible(false, out);
            move_to(image, {row, column}, out);
            paint_cell(image, {row, column}, out);
        }
    }
    // For a 24-row terminal this is the arranged image, so the next diff compares terminal rows,
    // not screen rows. A changed choice of the dropped row thus redraws only the cells that
    // differ.
    shown_ = image.cells;
    painted_ = true;
    painted_mode_ = image.mode;
    painted_rows_ = rows;
    place_cursor(image, out);
}

void ScreenPainter::paint_cell(const ScreenImage& image, Position at, std::string& out) {
    const CellStyle style = cell_style(image, at);
    append_style_change(style_, style, out);
    style_ = style;
    out +=
        style.hidden ? std::string_view(" ") : glyphs_[image.cells[cell_index(at.row, at.column)]];
    if (at.column + 1 < Video::columns) {
        position_ = Position{at.row, at.column + 1};
    } else {
        // With no known position, move_to addresses the next cell absolutely, even when it is the
        // first one of the following row.
        position_.reset();
    }
}

void ScreenPainter::move_to(const ScreenImage& image, Position at, std::string& out) {
    if (position_ == at) return;
    if (position_ && position_->row == at.row && position_->column < at.column) {
        // fill_gap has already updated position_ when it succeeds.
        if (fill_gap(image, at, out)) return;
        append_cursor_forward(at.column - position_->column, out);
    } else {
        append_cursor_position(at.row, at.column, out);
    }
    position_ = at;
}

// Rewrites the unchanged cells between the terminal's position and `at` when they are few,
// in the look already set, and shorter than a cursor move.
bool ScreenPainter::fill_gap(const ScreenImage& image, Position at, std::string& out) {
    // Relies on move_to having checked that position_ is set, on the same row and left of `at`.
    // The cells between can be taken from the new image because paint_rows goes left to right and
    // has already passed them: each is either unchanged or freshly drawn.
    const int gap = at.column - position_->column;
    if (gap > max_gap_fill) return false;
    std::string glyphs;
    for (int column = position_->column; column < at.column; ++column) {
        const CellStyle style = cell_style(image, {at.row, column});
        if (!style_ || style != *style_) return false;
        glyphs +=
            style.hidden ? std::string_view(" ") : glyphs_[image.cells[cell_index(at.row, column)]];
    }
    // Compares bytes, not columns, and a tie goes to rewriting. Three one-byte glyphs (3 bytes)
    // beat "ESC [ 3 C" (4 bytes), while two three-byte UTF-8 glyphs (6 bytes) lose to "ESC [ 2 C"
    // (4 bytes).
    if (glyphs.size() > cursor_forward_length(gap)) return false;
    out += glyphs;
    position_ = at;
    return true;
}

void ScreenPainter::place_cursor(const ScreenImage& image, std::string& out) {
    if (!Video::on_screen(image.cursor_row, image.cursor_column)) {
        set_cursor_visible(false, out);
        return;
    }
    const Position cursor{image.cursor_row, image.cursor_column};
    // When nothing was drawn and the cursor has not moved, position_ still matches from the last
    // paint and no bytes are sent.
    if (position_ != cursor) {
        append_cursor_position(cursor.row, cursor.column, out);
        position_ = cursor;
    }
    // Shown only after the move, so it never appears at the last cell drawn.
    set_cursor_visible(true, out);
}

void ScreenPainter::set_cursor_visible(bool visible, std::string& out) {
    // After invalidate() the state is empty and equals neither value, so the first call sends its
    // sequence whichever way it goes.
    if (cursor_visible_ == visible) return;
    out += visible ? show_cursor : hide_cursor;
    cursor_visible_ = visible;
}

namespace {

// The words are views into `text`, which must outlive them. Runs of spaces yield no empty words.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        // The last word has no space after it; find then returns npos, which min cuts to the
        // remaining length.
        const std::size_t end = std::min(text.find(' '), text.size());
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return words;
}

// `text` in lines of at most `width` characters broken between words; nothing when a word is
// longer than the width.
std::vector<std::string> wrapped(std::string_view text, int width) {
    std::vector<std::string> lines;
    const auto limit = static_cast<std::size_t>(std::max(width, 0));
    for (const std::string_view word : words_of(text)) {
        if (word.size() > limit) return {};
        // The 1 is the joining space. At width 13, "80x24 needed," fills a line exactly and
        // "Ctrl-C quits" goes on the next.
        if (!lines.empty() && lines.back().size() + 1 + word.size() <= limit) {
            lines.back() += ' ';
            lines.back() += word;
        } else {
            lines.emplace_back(word);
        }
    }
    return lines;
}

}  // namespace

std::string size_notice(int columns, int rows) {
    const std::string sentence = "Please enlarge the terminal to at least 80 x 24 (now " +
                                 std::to_string(columns) + " x " + std::to_string(rows) +
                                 "). Ctrl-C quits.";
    constexpr std::string_view shortest = "80x24 needed";
    std::vector<std::string> lines;
    const std::array<std::string_view, 2> texts{sentence, "80x24 needed, Ctrl-C quits"};
    for (const std::string_view text : texts) {
        lines = wrapped(text, columns);
        if (!lines.empty() && lines.size() <= static_cast<std::size_t>(std::max(rows, 1))) break;
        // Text that wrapped into too many lines is discarded, so that an empty `lines` after the
        // loop means neither text fitted.
        lines.clear();
    }
    if (lines.empty())
        lines = {std::string(shortest.substr(0, static_cast<std::size_t>(std::max(columns, 1))))};
    // This changes the screen and hides the cursor without ScreenPainter knowing, so the painter
    // needs invalidate() before it paints again.
    std::string notice = "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
    for (std::size_t row = 0; row < lines.size(); ++row) {
        // The first line starts at the home position set above; the others are addressed, which
        // needs no newline handling from the terminal.
        if (row > 0) append_cursor_position(static_cast<int>(row), 0, notice);
        notice += lines[row];
    }
    return notice;
}

}  // namespace host::terminal
