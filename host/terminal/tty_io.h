// Small wrappers of the terminal system calls the consoles make.
#pragma once

#include <optional>
#include <string_view>

namespace host::terminal {

struct WindowSize {
    int columns;
    int rows;
    friend constexpr bool operator==(WindowSize, WindowSize) = default;
};

// Writes all of `bytes`, going on after interruptions and short writes; false when the
// descriptor failed (a terminal that hung up).
bool write_all(int fd, std::string_view bytes);

// The terminal's size in cells, or nothing when the descriptor cannot tell.
std::optional<WindowSize> window_size(int fd);

// A console's wait while the program goes on in the background after a stop: at most
// `max_wait_ms` (negative: with no bound), and no more than a moment, since nothing tells the
// program that the shell gave it the terminal again unless it continues it.
void wait_in_background(int max_wait_ms);

}  // namespace host::terminal
