// The page's console: the PC's text screen painted by the kit's ANSI painter into the page's
// xterm.js terminal (only changed cells, at most about 60 refreshes a second), and the terminal's
// keys typed into the machine. What the program writes to standard output and error goes to the
// same terminal, with its line ends made the terminal's.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/terminal/screen_painter.h"
#include "host/web/web_key_input.h"
#include "host/web/web_rings.h"
#include "pcsim/host_links.h"

namespace host::web {

class WebConsole final : public pcsim::HostConsole {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration min_refresh_interval = std::chrono::microseconds(16'667);

    explicit WebConsole(KeyRing& keys) : input_(keys) {}
    // Draws the last screen of the attached machine.
    ~WebConsole() override;
    WebConsole(const WebConsole&) = delete;
    WebConsole& operator=(const WebConsole&) = delete;

    // Becomes the machine's console, in colour. The machine must outlive the console.
    void attach(pcsim::Machine& machine);

    void pump_input(pcsim::Machine& machine, int max_wait_ms) override;
    void video_changed(pcsim::Machine& machine) override;

  private:
    void refresh(pcsim::Machine& machine, bool forced);
    // Draws what waits if the refresh rate allows; how long a wait may last before the next.
    Clock::duration time_to_refresh(pcsim::Machine& machine);
    void write_console_output(std::string_view text);

    WebKeyInput input_;
    terminal::ScreenPainter painter_;
    pcsim::Machine* attached_ = nullptr;
    std::uint64_t painted_generation_ = 0;
    bool painted_once_ = false;
    Clock::time_point last_paint_{};
    std::string frame_;
};

}  // namespace host::web
