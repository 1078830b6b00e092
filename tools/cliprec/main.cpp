// cliprec's entry point: the recorder on a machine wired to this computer.
#include <string>
#include <vector>

#include "host/setup/run_on_host.h"
#include "tools/cliprec/cliprec.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    host::ProgramFiles files;
    if (args.size() == 3 || args.size() == 4) files.push_back({"the recording", args[1], true});
    return host::run_on_host(
        "cliprec", nullptr,
        [&](pcsim::Machine& machine) { return tools::cliprec_main(machine, args); }, files);
}
