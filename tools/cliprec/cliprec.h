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
// Returns 0 after a complete recording, 1 after a usage error or a failed file.
int cliprec_main(pcsim::Machine& machine, const std::vector<std::string>& args);

}  // namespace tools
