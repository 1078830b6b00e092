// What a full-screen program needs before it takes over: keys from a terminal on standard
// input, a terminal to draw on (standard output, or the controlling terminal when standard
// output goes elsewhere, as established full-screen programs do) and a terminal type that can
// address the cursor. Started in the background, it waits stopped until it is brought to the
// foreground, as full-screen programs do.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host::terminal {

struct FullScreenTerminal {
    // Standard output, or a descriptor of /dev/tty that stays open for the whole run.
    int output_fd = -1;
};

// The terminal to draw on, or nothing and one line in `error` saying why the program cannot
// run. `term` is the value of TERM (null when unset); `terminfo_folders` where its entry is
// looked for. A type without an entry is taken as the ANSI terminal the console speaks.
std::optional<FullScreenTerminal> open_full_screen_terminal(
    const char* term, const std::vector<std::string>& terminfo_folders, std::string& error);

// The same for this process's TERM and terminfo folders.
std::optional<FullScreenTerminal> open_full_screen_terminal(std::string& error);

}  // namespace host::terminal
