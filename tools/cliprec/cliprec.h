// cliprec: records a voice data file straight to disk from the digitizer on a COM port, through
// the record driver's streaming ring, for a given time or until Esc.
#pragma once

#include <string>
#include <vector>

namespace pcsim {
class Machine;
}

namespace tools {

// `args`: program name, destination file, seconds, and optionally the port 1 to 4 (default 1).
// With `progress_line` (standard error is a terminal) one line there is rewritten while it
// records: the seconds so far of the total, and a meter of how busy the digitizer's line is.
// Returns 0 after a complete recording, 1 after a usage error or a failed file.
int cliprec_main(pcsim::Machine& machine, const std::vector<std::string>& args,
                 bool progress_line = false);

}  // namespace tools
