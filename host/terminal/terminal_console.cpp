// The full-screen console on standard input and output.
#include "host/terminal/terminal_console.h"

#include <unistd.h>

#include "host/terminal/terminal_colours.h"
#include "pcsim/dos.h"
#include "pcsim/machine.h"

namespace host::terminal {
namespace {

// Alternate screen on, cursor hidden until the first paint places it.
constexpr std::string_view enter_screen = "\x1b[?1049h\x1b[?25l";
// CAN first ends any sequence a signal may have cut in two; then plain attributes, the
// cursor shown again and the user's own screen back.
constexpr std::string_view leave_screen = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";

TerminalSetup console_setup(bool draws) {
    TerminalSetup setup;
    setup.raw_input = true;
    setup.watch_resize = draws;
    setup.enter_later = true;
    if (draws) {
        setup.enter_output = enter_screen;
        setup.leave_output = leave_screen;
    }
    return setup;
}

bool stdout_is_terminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace

TerminalConsole::TerminalConsole()
    : mode_(colour_mode_from_environment()),
      guard_(console_setup(stdout_is_terminal())),
      draws_(guard_.active() && stdout_is_terminal()),
      input_(guard_.raw_input()) {}

TerminalConsole::~TerminalConsole() {
    if (attached_ == nullptr) return;
    flush(*attached_);
    attached_->set_console(nullptr);
    attached_->dos().set_console_output(nullptr);
}

void TerminalConsole::attach(pcsim::Machine& machine) {
    machine.video().set_colour(mode_ == ColourMode::colour);
    machine.set_console(this);
    machine.dos().set_console_output([this](std::uint16_t handle, std::string_view text) {
        write_console_output(handle, text);
    });
    generation_at_attach_ = machine.video().generation();
    attached_ = &machine;
}

void TerminalConsole::write_console_output(std::uint16_t handle, std::string_view text) {
    if (entered_) {
        held_output_.add(handle, text);
    } else {
        write_all(handle == pcsim::Dos::stderr_handle ? STDERR_FILENO : STDOUT_FILENO, text);
    }
}

void TerminalConsole::HeldOutput::add(std::uint16_t handle, std::string_view text) {
    if (!pieces_.empty() && pieces_.back().first == handle) {
        pieces_.back().second += text;
    } else {
        pieces_.emplace_back(handle, std::string(text));
    }
}

TerminalConsole::HeldOutput::~HeldOutput() {
    for (const auto& [handle, text] : pieces_) {
        write_all(handle == pcsim::Dos::stderr_handle ? STDERR_FILENO : STDOUT_FILENO, text);
    }
}

void TerminalConsole::pump_input(pcsim::Machine& machine, int max_wait_ms) {
    input_.pump(machine, max_wait_ms, [&] { return time_to_refresh(machine); });
}

void TerminalConsole::video_changed(pcsim::Machine& machine) {
    refresh(machine, false);
}

void TerminalConsole::flush(pcsim::Machine& machine) {
    refresh(machine, true);
}

bool TerminalConsole::refresh_wanted(pcsim::Machine& machine) {
    if (guard_.take_resize()) resize_seen_ = true;
    // Nothing is drawn, and the terminal not taken over, before the program draws something.
    if (!painted_once_) return machine.video().generation() != generation_at_attach_;
    return resize_seen_ || machine.video().generation() != painted_generation_;
}

// Draws what waits to be drawn, if the refresh rate allows, and tells how long the console may
// wait before it must look again.
TerminalConsole::Clock::duration TerminalConsole::time_to_refresh(pcsim::Machine& machine) {
    refresh(machine, false);
    if (!draws_ || !refresh_wanted(machine)) return Clock::duration::max();
    return last_paint_ + min_refresh_interval - Clock::now();
}

void TerminalConsole::refresh(pcsim::Machine& machine, bool forced) {
    if (!draws_ || !refresh_wanted(machine)) return;
    const Clock::time_point now = Clock::now();
    if (!forced && painted_once_ && now - last_paint_ < min_refresh_interval) return;
    draw(machine);
    last_paint_ = now;
}

void TerminalConsole::draw(pcsim::Machine& machine) {
    if (!entered_) {
        guard_.enter();
        entered_ = true;
    }
    pcsim::Video& video = machine.video();
    painted_generation_ = video.generation();
    painted_once_ = true;
    resize_seen_ = false;

    // The size is asked on every refresh, so a missed SIGWINCH cannot leave a garbled screen.
    const WindowSize size = window_size(STDOUT_FILENO).value_or(needed_size);
    if (size != size_) {
        size_ = size;
        painter_.invalidate();
        notice_shown_ = false;
    }
    frame_.clear();
    if (size.columns < needed_size.columns || size.rows < needed_size.rows) {
        if (!notice_shown_) frame_ = size_notice(size.columns, size.rows);
        notice_shown_ = true;
    } else {
        pcsim::Video::Cells cells;
        video.snapshot(cells);
        painter_.paint({cells, video.cursor_row(), video.cursor_column(),
                        video.colour() ? ColourMode::colour : ColourMode::monochrome},
                       frame_);
    }
    if (!frame_.empty() && !write_all(STDOUT_FILENO, frame_)) draws_ = false;
}

}  // namespace host::terminal
