// Runs a resident program of the kit: the command returns at once, while a background process
// of its own session keeps the machine running on the real-time clock after the program ended
// through terminate and stay resident. Every start-up failure is reported on standard error,
// with status 1, before the command returns; a copy already resident makes it end at once with
// status 0. SIGTERM, SIGHUP and SIGINT end the resident process cleanly.
#pragma once

#include <functional>
#include <string_view>

namespace pcsim {
class Machine;
}

namespace host {

struct ResidentProgram {
    // Runs as DOS runs the program: it ends resident (function 31h), or with a status.
    std::function<int(pcsim::Machine&)> start;
    // Called once before the machine goes, after `start`, on the foreground while the clock
    // still runs: the program lets go of the machine (puts its vectors and the timer back).
    std::function<void(pcsim::Machine&)> end;
};

// Reads PCSIM_SPEAKER, PCSIM_CPU, PCSIM_FREE_KB and PCSIM_SHIFT (the left Shift key) from the
// environment. Returns the command's exit status.
int run_resident(std::string_view program_name, const ResidentProgram& program);

}  // namespace host
