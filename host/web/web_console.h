// The page's console: the PC's text screen painted by the kit's ANSI painter into the page's
// xterm.js terminal (only changed cells), and the terminal's keys typed into the machine. What a
// key changes is drawn at once (at most about 60 refreshes a second); what changes by itself,
// a transport's running counters, 10 times a second: each refresh costs the page a layout and
// a paint, most of what it costs while it plays or records. What the program writes to standard
// output and error goes to the same terminal, with its line ends made the terminal's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "host/terminal/screen_painter.h"
#include "host/web/web_key_input.h"
#include "host/web/web_rings.h"
#include "pcsim/host_links.h"

namespace host::web {

class WebConsole final : public pcsim::HostConsole {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration min_refresh_interval = std::chrono::microseconds(16'667);
    static constexpr Clock::duration unprompted_refresh_interval = std::chrono::milliseconds(100);

    explicit WebConsole(KeyRing& keys) : input_(keys) {}
    // Draws the last screen of the attached machine.
    ~WebConsole() override;
    WebConsole(const WebConsole&) = delete;
    WebConsole& operator=(const WebConsole&) = delete;

    // Becomes the machine's console, in colour. The machine must outlive the console.
    void attach(pcsim::Machine& machine);

    // Called on the program's thread at its first look at the keyboard after keys came, when
    // it has handled them: the sound they started can be made at once.
    void on_keys_handled(std::function<void()> callback) { keys_handled_ = std::move(callback); }

    // Called on the program's thread after each screen painted into the terminal.
    void on_painted(std::function<void()> callback) { painted_ = std::move(callback); }

    void pump_input(pcsim::Machine& machine, int max_wait_ms) override;
    void video_changed(pcsim::Machine& machine) override;

  private:
    void refresh(pcsim::Machine& machine, bool forced);
    // The shortest time from the last paint to the next: short after a key.
    Clock::duration refresh_interval() const;
    // Draws what waits if the refresh rate allows; how long a wait may last before the next.
    Clock::duration time_to_refresh(pcsim::Machine& machine);
    void write_console_output(std::string_view text);

    WebKeyInput input_;
    terminal::ScreenPainter painter_;
    pcsim::Machine* attached_ = nullptr;
    std::uint64_t painted_generation_ = 0;
    bool painted_once_ = false;
    Clock::time_point last_paint_{};
    std::uint64_t arrivals_at_paint_ = 0;
    std::uint64_t arrivals_handled_ = 0;
    std::function<void()> keys_handled_;
    std::function<void()> painted_;
    std::string frame_;
};

}  // namespace host::web
