// The editor program's entry on a machine.
#pragma once

#include <string_view>

#include "pcsim/machine.h"

namespace editor {

// Runs the editor on the machine, loading `start_file` (when not empty) once the information
// page is left; returns the exit status: 0 after Esc, 1 after a failed start-up (its message
// printed on standard output, the screen untouched).
int editor_main(pcsim::Machine& machine, std::string_view start_file = {});

}  // namespace editor
