// The full-screen console on standard input and output.
#include "host/terminal/terminal_console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

TerminalSetup console_setup(int output_fd, bool draws) {
    TerminalSetup setup;
    setup.output_fd = output_fd;
    setup.raw_input = true;
    setup.watch_resize = draws;
    setup.enter_later = true;
    if (draws) {
        setup.enter_output = enter_screen;
        setup.leave_output = leave_screen;
    }
    return setup;
}

bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

bool too_small(WindowSize size) {
    return size.columns < TerminalConsole::needed_size.columns ||
           size.rows < TerminalConsole::needed_size.rows;
}

// xterm's window operation 8: resize the text area to rows x columns.
std::string resize_request(WindowSize size) {
    return "\x1b[8;" + std::to_string(size.rows) + ";" + std::to_string(size.columns) + "t";
}

}  // namespace

TerminalConsole::TerminalConsole(int output_fd)
    : mode_(colour_mode_from_environment()),
      output_fd_(output_fd),
      guard_(console_setup(output_fd, is_terminal(output_fd))),
      draws_(guard_.active() && is_terminal(output_fd)),
      input_(guard_.raw_input(), guard_.wake_descriptor()),
      painter_(GlyphTable::for_locale()) {}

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
    if (!terminal_is_ours()) {
        wait_in_background(max_wait_ms);
        return;
    }
    input_.pump(machine, max_wait_ms, [&] { return time_to_refresh(machine); });
    if (input_.hung_up()) TerminalGuard::end_as_on_hangup();
}

void TerminalConsole::video_changed(pcsim::Machine& machine) {
    refresh(machine, false);
}

void TerminalConsole::flush(pcsim::Machine& machine) {
    refresh(machine, true);
}

bool TerminalConsole::terminal_is_ours() {
    switch (guard_.resume_after_stop()) {
        case TerminalGuard::Resumption::running:
            return true;
        case TerminalGuard::Resumption::background:
            return false;
        case TerminalGuard::Resumption::retaken:
            break;
    }
    // Someone else used the terminal meanwhile: everything is drawn afresh, at the size the
    // program asked for if the terminal honoured it before (the stop gave the user's back).
    if (grown_size_ && !resize_to(*grown_size_)) {
        grown_size_.reset();
        guard_.set_leave_suffix({});
    }
    painter_.invalidate();
    size_.reset();
    resize_seen_ = true;
    return true;
}

bool TerminalConsole::refresh_wanted(pcsim::Machine& machine) {
    if (guard_.take_resize()) resize_seen_ = true;
    // Nothing is drawn, and the terminal not taken over, before the program draws something.
    if (!painted_once_) return machine.video().generation() != generation_at_attach_;
    return resize_seen_ || machine.video().generation() != painted_generation_;
}

// Draws what waits to be drawn, if the refresh rate allows, and tells how long the console may
// wait before it must look again; nothing when the terminal is not the program's now.
std::optional<TerminalConsole::Clock::duration> TerminalConsole::time_to_refresh(
    pcsim::Machine& machine) {
    if (!terminal_is_ours()) return std::nullopt;
    refresh(machine, false);
    if (!draws_ || !refresh_wanted(machine)) return Clock::duration::max();
    return last_paint_ + min_refresh_interval - Clock::now();
}

void TerminalConsole::refresh(pcsim::Machine& machine, bool forced) {
    if (!draws_ || !terminal_is_ours() || !refresh_wanted(machine)) return;
    const Clock::time_point now = Clock::now();
    if (!forced && painted_once_ && now - last_paint_ < min_refresh_interval) return;
    draw(machine);
    last_paint_ = now;
}

// Asks the terminal to take `wanted` and gives it a moment to do so; true when it did.
bool TerminalConsole::resize_to(WindowSize wanted) {
    if (!write_all(output_fd_, resize_request(wanted))) return false;
    const Clock::time_point deadline = Clock::now() + resize_wait;
    while (Clock::now() < deadline) {
        constexpr int look_again_ms = 10;
        ::poll(nullptr, 0, look_again_ms);
        if (window_size(output_fd_) == wanted) return true;
    }
    return false;
}

// Asks the terminal to grow to at least 80 x 25, where every row shows; the size it has then.
// A terminal that grew is given its size back on the way out.
WindowSize TerminalConsole::ask_to_grow(WindowSize size) {
    grow_asked_ = true;
    const WindowSize wanted{std::max(size.columns, full_size.columns),
                            std::max(size.rows, full_size.rows)};
    if (resize_to(wanted)) {
        grown_size_ = wanted;
        guard_.set_leave_suffix(resize_request(size));
    }
    return window_size(output_fd_).value_or(size);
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
    WindowSize size = window_size(output_fd_).value_or(full_size);
    if (too_small(size) && !grow_asked_) size = ask_to_grow(size);
    if (size != size_) {
        size_ = size;
        painter_.invalidate();
        notice_shown_ = false;
        // The user chose another size: it is theirs to keep.
        if (grown_size_ && size != *grown_size_) {
            grown_size_.reset();
            guard_.set_leave_suffix({});
        }
    }
    frame_.clear();
    if (too_small(size)) {
        if (!notice_shown_) frame_ = size_notice(size.columns, size.rows);
        notice_shown_ = true;
        // Keys typed now would act on a screen nobody sees, and kept for later they would act
        // all at once when it shows: they are dropped.
        input_.drop_keys(true);
    } else {
        pcsim::Video::Cells cells;
        video.snapshot(cells);
        painter_.paint({cells, video.cursor_row(), video.cursor_column(),
                        video.colour() ? ColourMode::colour : ColourMode::monochrome,
                        std::min(size.rows, full_size.rows)},
                       frame_);
        input_.drop_keys(false);
    }
    write_frame();
}

void TerminalConsole::write_frame() {
    if (frame_.empty() || write_all(output_fd_, frame_)) return;
    if (errno == EIO) TerminalGuard::end_as_on_hangup();
    draws_ = false;
}

}  // namespace host::terminal
