// PC attributes as ANSI SGR looks.
#include "host/terminal/cell_style.h"

namespace host::terminal {
namespace {

namespace attribute_bits {
// Splits a PC attribute byte into the look it has in colour or monochrome mode, and writes the
// escape sequence that leads from one look to another. style_of fills a CellStyle, and
// append_style_change compares two of them and passes the codes for the differences to an
// SgrBuilder. The builder joins them into a single sequence, which it completes when it is
// destroyed.
constexpr std::uint8_t foreground = 0x07;
constexpr std::uint8_t intensity = 0x08;
constexpr std::uint8_t background = 0x70;
constexpr int background_shift = 4;
constexpr std::uint8_t blink = 0x80;
}  // namespace attribute_bits

// The PC numbers its colours blue 1, green 2, red 4; ANSI numbers them red 1, green 2, blue 4.
constexpr std::uint8_t ansi_colour(std::uint8_t pc_colour) {
    // Swaps the lowest and highest bit and keeps the middle one: PC 1 (blue) becomes 4, and PC 6
    // (red and green) becomes 3.
    return static_cast<std::uint8_t>((pc_colour & 0x02u) | ((pc_colour & 0x01u) << 2) |
                                     ((pc_colour & 0x04u) >> 2));
}

constexpr std::uint8_t bright_offset = 8;
constexpr std::uint8_t white = 7;

namespace sgr {
constexpr int reset = 0;
constexpr int bold = 1;
constexpr int blink = 5;
constexpr int reverse = 7;
constexpr int normal_intensity = 22;
constexpr int no_blink = 25;
constexpr int no_reverse = 27;
constexpr int foreground = 30;
constexpr int background = 40;
constexpr int bright_foreground = 90;
}  // namespace sgr

// Writes the introducer with the first code and the final 'm' in the destructor, so codes 0 and 91
// give ESC[0;91m and no codes give nothing. `out` must outlive the builder, and text appended
// before the builder ends would land inside the sequence.
class SgrBuilder {
  public:
    explicit SgrBuilder(std::string& out) : out_(out) {}
    ~SgrBuilder() {
        if (started_) out_ += 'm';
    }
    SgrBuilder(const SgrBuilder&) = delete;
    SgrBuilder& operator=(const SgrBuilder&) = delete;

    void add(int code) {
        out_ += started_ ? ";" : "\x1b[";
        started_ = true;
        out_ += std::to_string(code);
    }

  private:
    std::string& out_;
    bool started_ = false;
};

// Colour 3 gives 33; colour 11 is bright and gives 90 + 3 = 93.
int foreground_code(std::uint8_t colour) {
    return colour < bright_offset ? sgr::foreground + colour
                                  : sgr::bright_foreground + (colour - bright_offset);
}

void add_flag(SgrBuilder& sgr, bool on, int on_code, int off_code) {
    sgr.add(on ? on_code : off_code);
}

}  // namespace

CellStyle style_of(std::uint8_t attribute, ColourMode mode) {
    CellStyle style;
    style.mode = mode;
    style.blink = (attribute & attribute_bits::blink) != 0;
    const auto foreground = static_cast<std::uint8_t>(attribute & attribute_bits::foreground);
    const auto background = static_cast<std::uint8_t>((attribute & attribute_bits::background) >>
                                                      attribute_bits::background_shift);
    const bool intense = (attribute & attribute_bits::intensity) != 0;
    if (mode == ColourMode::colour) {
        // Attribute 1Eh has foreground 6 with intensity and background 1, which gives foreground 3
        // + 8 = 11 and background 4.
        style.foreground =
            static_cast<std::uint8_t>(ansi_colour(foreground) + (intense ? bright_offset : 0));
        style.background = ansi_colour(background);
        return style;
    }
    // The monochrome adapter shows a light background as reverse video and black on black
    // as nothing; every other combination is normal text, bright with the intensity bit.
    style.bold = intense;
    style.reverse = background == white;
    // The intensity bit is not looked at, so 08h is hidden as well as 00h.
    style.hidden = foreground == 0 && background == 0;
    return style;
}

void append_style_change(const std::optional<CellStyle>& from, const CellStyle& to,
                         std::string& out) {
    if (from && *from == to) return;
    SgrBuilder sgr(out);
    // With no known look, or one from the other mode, the change starts from a reset. The base's
    // 0xFF equals no real colour, so in colour mode both colours are then named.
    const bool full = !from || from->mode != to.mode;
    // After a reset the terminal shows its default look: no bold, reverse or blink.
    const CellStyle base = full ? CellStyle{.mode = to.mode,
                                            .foreground = 0xFF,
                                            .background = 0xFF,
                                            .bold = false,
                                            .reverse = false,
                                            .hidden = false,
                                            .blink = false}
                                : *from;
    // The reset has to come first, because it would cancel codes placed before it.
    if (full) sgr.add(sgr::reset);
    if (to.mode == ColourMode::colour) {
        // From attribute 07h to 1Eh the foreground goes from 7 to 11 and the background from 0 to
        // 4, giving ESC[93;44m.
        if (base.foreground != to.foreground) sgr.add(foreground_code(to.foreground));
        if (base.background != to.background) sgr.add(sgr::background + to.background);
    } else {
        if (base.bold != to.bold) add_flag(sgr, to.bold, sgr::bold, sgr::normal_intensity);
        if (base.reverse != to.reverse) add_flag(sgr, to.reverse, sgr::reverse, sgr::no_reverse);
    }
    // Blink applies in both modes. `hidden` has no code here, so two looks that differ only in it
    // append nothing, and whoever draws the cell has to put the blanks.
    if (base.blink != to.blink) add_flag(sgr, to.blink, sgr::blink, sgr::no_blink);
}

}  // namespace host::terminal
