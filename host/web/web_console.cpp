// The page's console.
#include "host/web/web_console.h"

#include "host/web/page_bridge.h"
#include "pcsim/dos.h"
#include "pcsim/machine.h"

namespace host::web {

WebConsole::~WebConsole() {
    if (attached_ == nullptr) return;
    // Forced, so that a last change is drawn even within the refresh interval.
    refresh(*attached_, true);
    attached_->set_console(nullptr);
    attached_->dos().set_console_output(nullptr);
}

void WebConsole::attach(pcsim::Machine& machine) {
    machine.video().set_colour(true);
    machine.set_console(this);
    machine.dos().set_console_output(
        [this](std::uint16_t, std::string_view text) { write_console_output(text); });
    // Counts the present screen as painted: nothing is drawn until the video generation moves on.
    painted_generation_ = machine.video().generation();
    attached_ = &machine;
}

void WebConsole::write_console_output(std::string_view text) {
    std::string lines;
    for (const char c : text) {
        // A bare line feed would only move down a row: "a\nb" goes out as "a\r\nb".
        if (c == '\n') lines += '\r';
        lines += c;
    }
    write_to_terminal(lines);
}

void WebConsole::pump_input(pcsim::Machine& machine, int max_wait_ms) {
    // Keys that came during an earlier pump have been handled once the program asks again; several
    // arrivals make one call.
    if (input_.arrivals() != arrivals_handled_) {
        arrivals_handled_ = input_.arrivals();
        if (keys_handled_) keys_handled_();
    }
    input_.pump(machine, max_wait_ms, [&] { return time_to_refresh(machine); });
}

void WebConsole::video_changed(pcsim::Machine& machine) {
    refresh(machine, false);
}

WebConsole::Clock::duration WebConsole::time_to_refresh(pcsim::Machine& machine) {
    refresh(machine, false);
    // Nothing waits to be drawn, so the screen puts no limit on the wait.
    if (machine.video().generation() == painted_generation_) return Clock::duration::max();
    // A held-back change does: painted 30 ms ago with no key since, it is due in 70 ms.
    return last_paint_ + refresh_interval() - Clock::now();
}

WebConsole::Clock::duration WebConsole::refresh_interval() const {
    // New arrivals shorten the interval for one paint; refresh() then notes their count, and the
    // long interval returns until more come.
    return input_.arrivals() != arrivals_at_paint_ ? min_refresh_interval
                                                   : unprompted_refresh_interval;
}

void WebConsole::refresh(pcsim::Machine& machine, bool forced) {
    pcsim::Video& video = machine.video();
    if (video.generation() == painted_generation_) return;
    const Clock::time_point now = Clock::now();
    // Returning before painted_generation_ is updated keeps the change pending for a later call.
    if (!forced && painted_once_ && now - last_paint_ < refresh_interval()) return;
    painted_generation_ = video.generation();
    arrivals_at_paint_ = input_.arrivals();
    painted_once_ = true;
    last_paint_ = now;
    pcsim::Video::Cells cells;
    video.snapshot(cells);
    frame_.clear();
    painter_.paint(
        {cells, video.cursor_row(), video.cursor_column(),
         video.colour() ? terminal::ColourMode::colour : terminal::ColourMode::monochrome},
        frame_);
    write_to_terminal(frame_);
    if (painted_) painted_();
}

}  // namespace host::web
