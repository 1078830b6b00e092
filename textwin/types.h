// The records of the text-window layer: the viewport that all output is placed through, the
// fields written into it, and the saved windows of the window stack.
#pragma once

#include <cstdint>
#include <memory>

namespace textwin {

// A rectangle of screen cells. The layer never clips it to the screen.
struct Viewport {
    std::uint16_t top = 0;
    std::uint16_t left = 0;
    std::uint16_t height = 0;
    std::uint16_t width = 0;
    friend constexpr bool operator==(const Viewport&, const Viewport&) = default;
};

// A stretch of `width` cells on one row; row and column count from the current viewport's
// top-left cell.
struct Field {
    std::uint16_t row = 0;
    std::uint16_t column = 0;
    std::uint16_t width = 0;
};

// The cells under a pushed window, height x width cells of character then attribute, row
// after row.
using SaveArea = std::unique_ptr<std::uint8_t[]>;

// One entry of the window stack: what push_window saved and pop_window puts back.
struct SavedWindow {
    Viewport rectangle;
    Viewport previous_viewport;
    std::uint16_t cursor_row = 0;
    std::uint16_t cursor_column = 0;
    std::uint16_t attribute = 0;
    SaveArea save_area;
};

}  // namespace textwin
