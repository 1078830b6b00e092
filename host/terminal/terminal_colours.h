// Whether the terminal shows colours, decided from the environment as colour-aware programs
// do: NO_COLOR set and not empty, no TERM, or a TERM of a terminal without colours means none.
#pragma once

#include "host/terminal/cell_style.h"

namespace host::terminal {

// `term` and `no_color` are the values of TERM and NO_COLOR, null when unset.
ColourMode colour_mode_for(const char* term, const char* no_color);

// The same, read from this process's environment.
ColourMode colour_mode_from_environment();

}  // namespace host::terminal
