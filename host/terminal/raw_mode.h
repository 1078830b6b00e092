// The raw input mode both consoles put the terminal in while they run.
#pragma once

#include <termios.h>

namespace host::terminal {

// `original` with no echo, no line editing, no signals from keys (Ctrl-C arrives as 03h), no
// flow control, no CR/LF translation on input, 8-bit characters, and reads that return at once
// with what is there. Output processing stays as it was, so "\n" still ends a line.
termios raw_mode_of(const termios& original);

}  // namespace host::terminal
