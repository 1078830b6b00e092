// An ASCII stand-in for every character of code page 437, for terminals whose character set
// has no such glyph: box lines become + - = |, blocks and shades #, accented letters their
// base letter, arrows > < ^ v.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace host::terminal {

struct Cp437Ascii {
    // Printable ASCII (20h to 7Eh) stands for itself.
    static constexpr std::string_view stand_ins =
        // 00h to 1Fh: the graphic glyphs of the control range
        " oo*****#o#o+dd*><|!PS_|^v><L-^v"
        // 20h to 7Fh
        " !\"#$%&'()*+,-./"
        "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
        // 80h to 9Fh: accented letters, currency
        "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
        // A0h to AFh
        "aiounNao?--24!<>"
        // B0h to BFh: shades, then box lines
        ":##|++++++|+++++"
        // C0h to CFh
        "++++-++++++++=++"
        // D0h to DFh: box lines, then blocks
        "+++++++++++#####"
        // E0h to EFh: Greek and mathematics
        "asGpSsutFOOd8fen"
        // F0h to FFh
        "=+><||/~o..vn2# ";
    static_assert(stand_ins.size() == 256);

    static constexpr char of(std::uint8_t character) { return stand_ins[character]; }
};

}  // namespace host::terminal
