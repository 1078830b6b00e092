// clipplay's entry point: the player on a machine wired to this computer.
#include <string>
#include <vector>

#include "host/setup/run_on_host.h"
#include "tools/clipplay/clipplay.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    return host::run_on_host("clipplay", nullptr, [&](pcsim::Machine& machine) {
        return tools::clipplay_main(machine, args);
    });
}
