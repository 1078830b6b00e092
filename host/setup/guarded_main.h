// The top level of every program of the kit: a failure to get memory, or a thread that the
// system cannot start, ends the program with one line on standard error and status 1, after
// the stack has unwound, so that its temporary files are removed and the terminal is restored
// by their owners on the way out, instead of an abort with the runtime's message.
#pragma once

#include <functional>
#include <string_view>

namespace host {

// Returns `main_body`'s status, or 1 after "PROGRAM: out of memory" (or the system's reason
// that a thread or another resource could not be had) when it ended that way.
int run_guarded(std::string_view program_name, const std::function<int()>& main_body);

}  // namespace host
