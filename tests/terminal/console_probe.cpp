// A small program the console tests run in a pseudo-terminal: a machine with a TerminalConsole
// or a LineConsole, every key it receives logged to a file, ended by the key q, by Ctrl-C
// through the DOS Ctrl-Break exit, or in the way the test names (a crash, abort, exit()).
//
//   console_probe terminal|line LOG_FILE [keys|print|crash|abort|exit]
//
// With `print`, the key q first has the program print a line through DOS, as a program that
// fails writes its message.
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "host/terminal/line_console.h"
#include "host/terminal/terminal_console.h"
#include "pcsim/machine.h"
#include "pcsim/program_exit.h"

namespace {

using host::terminal::LineConsole;
using host::terminal::TerminalConsole;

constexpr int usage_status = 2;

void show_text(pcsim::Machine& machine, int row, std::string_view text, std::uint8_t attribute) {
    int column = 0;
    for (const char c : text) {
        machine.video().set_cell(row, column++, static_cast<std::uint8_t>(c), attribute);
    }
}

// Pumps keys into the machine and logs them until q; Ctrl-C ends the program through DOS.
int key_loop(pcsim::Machine& machine, pcsim::HostConsole& console, std::FILE* log, bool print) {
    return pcsim::run_program(machine, [&] {
        for (;;) {
            // As a program's key wait on the real-time clock waits: until something happens.
            console.pump_input(machine, pcsim::Machine::until_something_happens);
            machine.check_break();
            while (const auto key = machine.keyboard().pop()) {
                std::fprintf(log, "key %04X\n", key->word());
                if (key->character == 'q') {
                    if (print) machine.dos().print("printed while drawn\n");
                    return 0;
                }
                char shown[16];
                std::snprintf(shown, sizeof shown, "last %04X", key->word());
                show_text(machine, 2, shown, 0x07);
            }
            console.video_changed(machine);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: console_probe terminal|line LOG_FILE [keys|print|crash|abort|exit]\n");
        return usage_status;
    }
    const std::string_view kind = argv[1];
    const std::string_view ending = argc > 3 ? argv[3] : "keys";
    std::FILE* log = std::fopen(argv[2], "w");
    if (log == nullptr) return usage_status;
    std::setvbuf(log, nullptr, _IONBF, 0);

    pcsim::Machine machine;
    std::unique_ptr<TerminalConsole> terminal;
    std::unique_ptr<LineConsole> line;
    pcsim::HostConsole* console = nullptr;
    if (kind == "terminal") {
        terminal = std::make_unique<TerminalConsole>();
        terminal->attach(machine);
        std::fprintf(log, "colour=%d reads=%d draws=%d\n", machine.video().colour() ? 1 : 0,
                     terminal->reads_keys() ? 1 : 0, terminal->draws() ? 1 : 0);
        show_text(machine, 0, "READY", 0x1F);
        machine.video().set_cursor(24, 0);
        terminal->flush(machine);
        console = terminal.get();
    } else if (kind == "line") {
        line = std::make_unique<LineConsole>();
        line->attach(machine);
        std::fprintf(log, "reads=%d\n", line->reads_keys() ? 1 : 0);
        std::printf("line output\n");
        std::fflush(stdout);
        console = line.get();
    } else {
        return usage_status;
    }
    std::fprintf(log, "ready\n");

    if (ending == "crash") std::raise(SIGSEGV);
    if (ending == "abort") std::abort();
    if (ending == "exit") std::exit(3);
    const int status = key_loop(machine, *console, log, ending == "print");
    std::fprintf(log, "status %d\n", status);
    return status;
}
