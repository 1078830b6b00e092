// clipplay: plays one voice data file from disk through a 16 KB ring, printing the count of
// bytes played as it goes; Esc stops it.
#pragma once

#include <string>
#include <vector>

namespace pcsim {
class Machine;
}

namespace tools {

// The program on a machine; `args` holds the program name and the arguments. Returns the exit
// status: 1 after a start-up failure or a read error, 0 when the clip finished or Esc stopped it.
int clipplay_main(pcsim::Machine& machine, const std::vector<std::string>& args);

}  // namespace tools
