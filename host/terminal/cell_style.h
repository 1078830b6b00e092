// How a PC text attribute looks on an ANSI terminal, and the SGR sequence that changes the
// terminal from one look to the next. Colour adapters show 16 foreground and 8 background
// colours; the monochrome-compatible mode shows intensity, reverse video and blink only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host::terminal {

enum class ColourMode : std::uint8_t { colour, monochrome };

struct CellStyle {
    ColourMode mode = ColourMode::colour;
    // ANSI colour numbers: foreground 0-15 (8-15 bright), background 0-7. Colour mode only.
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    // Monochrome mode only.
    bool bold = false;
    bool reverse = false;
    // Characters drawn as blanks (the monochrome adapter's non-display attributes).
    bool hidden = false;
    bool blink = false;
    friend constexpr bool operator==(const CellStyle&, const CellStyle&) = default;
};

// The look of `attribute` (blink in bit 7, background in bits 4-6, intensity in bit 3,
// foreground in bits 0-2) in the given mode.
CellStyle style_of(std::uint8_t attribute, ColourMode mode);

// Appends the SGR sequence that turns the terminal's look `from` (nothing: not known) into
// `to`, naming only what changed; nothing when they are equal.
void append_style_change(const std::optional<CellStyle>& from, const CellStyle& to,
                         std::string& out);

}  // namespace host::terminal
