// The console of the command-line tools: their output goes to standard output as usual, and
// keys typed meanwhile reach the machine, Ctrl-C as a break. Standard input is in raw mode
// while the console lives (output processing stays on) and is put back on every way out and
// while the job is stopped (Ctrl-Z).
#pragma once

#include <memory>

#include "host/terminal/key_input.h"
#include "host/terminal/terminal_guard.h"
#include "pcsim/host_links.h"

namespace host::terminal {

class LineConsole final : public pcsim::HostConsole {
  public:
    LineConsole();
    ~LineConsole() override;
    LineConsole(const LineConsole&) = delete;
    LineConsole& operator=(const LineConsole&) = delete;

    // Becomes the machine's console; the machine must outlive it.
    void attach(pcsim::Machine& machine);

    void pump_input(pcsim::Machine& machine, int max_wait_ms) override;
    // The tools write their output themselves; there is no screen to draw.
    void video_changed(pcsim::Machine&) override {}
    int input_descriptor() override { return guard_.retake_pending() ? -1 : input_.descriptor(); }

    bool reads_keys() const { return input_.enabled(); }

  private:
    TerminalGuard guard_;
    KeyInput input_;
    pcsim::Machine* attached_ = nullptr;
};

// A line console attached to `machine`: the console the command-line tools run with.
std::unique_ptr<pcsim::HostConsole> attached_line_console(pcsim::Machine& machine);

}  // namespace host::terminal
