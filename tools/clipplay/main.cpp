// clipplay's entry point: the player on a machine wired to this computer.
#include <memory>
#include <string>
#include <vector>

#include "host/setup/run_on_host.h"
#include "host/terminal/line_console.h"
#include "tools/clipplay/clipplay.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const auto line_console = [](pcsim::Machine& machine) {
        auto console = std::make_unique<host::terminal::LineConsole>();
        console->attach(machine);
        return console;
    };
    host::ProgramFiles files;
    if (args.size() == 2) files.push_back({"the clip to play", args[1], false});
    return host::run_on_host(
        "clipplay", line_console,
        [&](pcsim::Machine& machine) { return tools::clipplay_main(machine, args); }, files);
}
