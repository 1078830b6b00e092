// Fixed data of the text-window layer: the monochrome attribute table and the frame styles
// (code page 437 characters).
#pragma once

#include <array>
#include <cstdint>

namespace textwin {

// Colour number 0-15 to the monochrome colour it is shown as: black, blue and dark grey go
// black, the other dark colours and light blue light grey, the bright ones bright white.
constexpr std::array<std::uint8_t, 16> mono_table = {
    0x00, 0x00, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x00, 0x07, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
};

// The eight characters of a frame, in the order the style table lists them.
struct FrameStyle {
    std::uint8_t top_left;
    std::uint8_t top_right;
    std::uint8_t bottom_left;
    std::uint8_t bottom_right;
    std::uint8_t top;
    std::uint8_t left;
    std::uint8_t right;
    std::uint8_t bottom;
};

// Frame styles 0-6.
enum class FrameStyleNumber : std::uint8_t {
    blank = 0,
    single_line = 1,
    double_line = 2,
    medium_shade = 3,
    half_blocks = 4,
    full_block = 5,
    block_sides = 6,
};

constexpr std::array<FrameStyle, 7> frame_styles = {{
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, 0xB3, 0xC4},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA, 0xBA, 0xCD},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDF, 0xDD, 0xDE, 0xDC},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDF, 0xDB, 0xDB, 0xDC},
}};

}  // namespace textwin
