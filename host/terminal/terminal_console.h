// The full-screen console: shows the PC's text screen on the terminal (alternate screen, only
// changed cells, at most about 60 refreshes a second) and types the terminal's keys into the
// machine. Standard input that is no terminal gives no keys; an output that is no terminal is
// not drawn on. The terminal is put back on every way out and on a stop (Ctrl-Z), taken again
// and redrawn after it. A terminal of 80 x 24 shows the screen without one of its blank rows; a
// smaller one is asked to grow, and otherwise shows a notice, under which the keys typed are
// dropped. When the terminal goes away the program ends as on SIGHUP, even where SIGHUP is
// ignored.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/terminal/cell_style.h"
#include "host/terminal/key_input.h"
#include "host/terminal/screen_painter.h"
#include "host/terminal/terminal_guard.h"
#include "host/terminal/tty_io.h"
#include "pcsim/host_links.h"

namespace host::terminal {

class TerminalConsole final : public pcsim::HostConsole {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration min_refresh_interval = std::chrono::microseconds(16'667);
    // The smallest terminal the screen is drawn on, and the size a smaller one is asked for.
    static constexpr WindowSize needed_size{80, 24};
    static constexpr WindowSize full_size{80, 25};
    // How long a terminal asked to grow is given to do so.
    static constexpr std::chrono::milliseconds resize_wait{300};

    // Takes over standard input and `output_fd` as far as they are terminals; the colours come
    // from TERM and NO_COLOR, the character set from the locale. Only one console holds the
    // terminal at a time; `output_fd` must stay open while it lives.
    explicit TerminalConsole(int output_fd = STDOUT_FILENO);
    // Draws the last screen of the attached machine and puts the terminal back.
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    // Sets the machine's video mode to the terminal's (colour or monochrome-compatible) and
    // becomes its console. The machine must outlive the console.
    void attach(pcsim::Machine& machine);

    void pump_input(pcsim::Machine& machine, int max_wait_ms) override;
    void video_changed(pcsim::Machine& machine) override;
    int input_descriptor() override { return guard_.retake_pending() ? -1 : input_.descriptor(); }
    // Draws what changed now, whatever the refresh rate.
    void flush(pcsim::Machine& machine);

    ColourMode colour_mode() const { return mode_; }
    bool draws() const { return draws_; }
    bool reads_keys() const { return input_.enabled(); }

  private:
    void refresh(pcsim::Machine& machine, bool forced);
    bool refresh_wanted(pcsim::Machine& machine);
    std::optional<Clock::duration> time_to_refresh(pcsim::Machine& machine);
    void draw(pcsim::Machine& machine);
    // False while the program runs in the background after a stop.
    bool terminal_is_ours();
    bool resize_to(WindowSize wanted);
    WindowSize ask_to_grow(WindowSize size);
    void write_frame();

    // What the program writes to standard output and error while the console holds the
    // screen; shown once the terminal is the user's again (destroyed after guard_).
    class HeldOutput {
      public:
        ~HeldOutput();
        void add(std::uint16_t handle, std::string_view text);

      private:
        std::vector<std::pair<std::uint16_t, std::string>> pieces_;
    };
    void write_console_output(std::uint16_t handle, std::string_view text);

    ColourMode mode_;
    int output_fd_;
    HeldOutput held_output_;
    TerminalGuard guard_;
    bool draws_;
    KeyInput input_;
    ScreenPainter painter_;
    pcsim::Machine* attached_ = nullptr;

    bool entered_ = false;
    std::uint64_t generation_at_attach_ = 0;
    bool painted_once_ = false;
    std::uint64_t painted_generation_ = 0;
    Clock::time_point last_paint_{};
    bool resize_seen_ = false;
    std::optional<WindowSize> size_;
    bool notice_shown_ = false;
    // The size the terminal took when asked, while it keeps it.
    bool grow_asked_ = false;
    std::optional<WindowSize> grown_size_;
    std::string frame_;
};

}  // namespace host::terminal
