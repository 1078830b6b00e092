// kestrune's entry point: the editor on a machine wired to this computer, its screen drawn in
// the terminal.
#include <memory>

#include "editor/editor_main.h"
#include "host/setup/run_on_host.h"
#include "host/terminal/terminal_console.h"

int main() {
    const auto full_screen = [](pcsim::Machine& machine) {
        auto console = std::make_unique<host::terminal::TerminalConsole>();
        console->attach(machine);
        return console;
    };
    return host::run_on_host("kestrune", full_screen,
                             [](pcsim::Machine& machine) { return editor::editor_main(machine); });
}
