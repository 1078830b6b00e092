// The editor program's entry on a machine.
#pragma once

#include "pcsim/machine.h"

namespace editor {

// Runs the editor on the machine; returns the exit status: 0 after Esc, 1 after a failed
// start-up (its message printed on standard output, the screen untouched).
int editor_main(pcsim::Machine& machine);

}  // namespace editor
