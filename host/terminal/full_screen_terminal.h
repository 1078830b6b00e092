// What a full-screen program needs before it takes over: keys from a terminal on standard
// input, a terminal to draw on (standard output, or the controlling terminal when standard
// output goes elsewhere, as established full-screen programs do) and a terminal type that can
// address the cursor. Started in the background, it waits stopped until it is brought to the
// foreground, as full-screen programs do.
#pragma once

#include <string>
#include <vector>

#include "base/expected.h"
#include "base/unique_fd.h"

namespace host::terminal {

struct FullScreenTerminal {
    // Standard output, or a descriptor of /dev/tty that stays open as long as this lives (the
    // whole run).
    int output_fd = -1;
    // The owner of output_fd when it is /dev/tty's; empty for standard output.
    base::UniqueFd opened_tty;
};

// The terminal to draw on, or one line saying why the program cannot run. `term` is the value
// of TERM (null when unset); `terminfo_folders` where its entry is looked for. A type without
// an entry is taken as the ANSI terminal the console speaks.
base::Expected<FullScreenTerminal> open_full_screen_terminal(
    const char* term, const std::vector<std::string>& terminfo_folders);

// The same for this process's TERM and terminfo folders.
base::Expected<FullScreenTerminal> open_full_screen_terminal();

}  // namespace host::terminal
