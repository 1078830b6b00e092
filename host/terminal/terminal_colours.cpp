// The terminal's colour mode from TERM and NO_COLOR.
#include "host/terminal/terminal_colours.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace host::terminal {
namespace {

// Terminals of the DEC family ("vt52", "vt100", "vt220" ...) show no colours unless their
// name says so ("vt100-color"); neither do "dumb" ones and the "-m" / "-mono" variants.
bool is_dec_name(std::string_view term) {
    if (term.size() < 3 || term.substr(0, 2) != "vt") return false;
    std::size_t digits = 2;
    while (digits < term.size() && term[digits] >= '0' && term[digits] <= '9') ++digits;
    return digits > 2;
}

bool names_colour(std::string_view term) {
    return term.find("color") != std::string_view::npos ||
           term.find("colour") != std::string_view::npos;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_monochrome_term(std::string_view term) {
    if (term.empty() || term == "dumb") return true;
    if (names_colour(term)) return false;
    for (const std::string_view suffix : std::array<std::string_view, 2>{"-m", "-mono"}) {
        if (ends_with(term, suffix)) return true;
    }
    return is_dec_name(term);
}

}  // namespace

ColourMode colour_mode_for(const char* term, const char* no_color) {
    if (no_color != nullptr && no_color[0] != '\0') return ColourMode::monochrome;
    if (term == nullptr || is_monochrome_term(term)) return ColourMode::monochrome;
    return ColourMode::colour;
}

ColourMode colour_mode_from_environment() {
    return colour_mode_for(std::getenv("TERM"), std::getenv("NO_COLOR"));
}

}  // namespace host::terminal
