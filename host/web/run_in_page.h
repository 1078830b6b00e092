// Runs a program of the kit on a machine wired to the page it runs in: the speaker into the
// page's audio worklet, the keys and screen through the page's terminal, files in the page's
// working folder, and the real-time clock as on Linux.
#pragma once

#include <functional>
#include <string_view>

namespace pcsim {
class Machine;
}

namespace host::web {

using Program = std::function<int(pcsim::Machine&)>;

// Returns the program's exit status once it has ended and its last sound has been played.
// The page is told of the rings first and of the end last. `program_name` is the machine's.
int run_in_page(std::string_view program_name, const Program& program);

}  // namespace host::web
