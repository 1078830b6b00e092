// The command-line tools' console on standard input.
#include "host/terminal/line_console.h"

#include "host/terminal/tty_io.h"
#include "pcsim/machine.h"

namespace host::terminal {
namespace {

TerminalSetup line_setup() {
    TerminalSetup setup;
    setup.raw_input = true;
    return setup;
}

}  // namespace

LineConsole::LineConsole()
    : guard_(line_setup()), input_(guard_.raw_input(), guard_.wake_descriptor()) {}

LineConsole::~LineConsole() {
    if (attached_ != nullptr) attached_->set_console(nullptr);
}

void LineConsole::attach(pcsim::Machine& machine) {
    machine.set_console(this);
    attached_ = &machine;
}

std::unique_ptr<pcsim::HostConsole> attached_line_console(pcsim::Machine& machine) {
    auto console = std::make_unique<LineConsole>();
    console->attach(machine);
    return console;
}

void LineConsole::pump_input(pcsim::Machine& machine, int max_wait_ms) {
    // Gone on in the background after a stop: the terminal is the shell's, not read.
    if (guard_.resume_after_stop() == TerminalGuard::Resumption::background) {
        wait_in_background(max_wait_ms);
        return;
    }
    input_.pump(machine, max_wait_ms);
}

}  // namespace host::terminal
