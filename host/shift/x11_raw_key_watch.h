// Left Shift followed through the X server's raw key events (XInput2): a thread that sleeps in
// poll() on the connection until a key goes down or up anywhere on the server, so that while no
// key is touched, following it costs the program no wake-up and the server no work.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "base/expected.h"
#include "base/unique_fd.h"
#include "host/shift/shift_key_timeline.h"
#include "host/shift/x11_connection.h"

union _XEvent;

namespace host {

class X11RawKeyWatch {
  public:
    // Starts following `connection`'s left Shift, which only the watch may use from then on
    // until it is destroyed. The reason when the server has no XInput2 (2.0 or later) or the
    // thread cannot start; the connection is then as it was.
    static base::Expected<std::unique_ptr<X11RawKeyWatch>> start(X11Connection& connection);
    ~X11RawKeyWatch();
    X11RawKeyWatch(const X11RawKeyWatch&) = delete;
    X11RawKeyWatch& operator=(const X11RawKeyWatch&) = delete;

    // As of the last event taken; up once the server has gone away. Any thread may ask.
    bool left_shift_down() { return !connection_.lost() && timeline_.down_now(); }
    // Each event timed as it was taken, for the ticks that run after their moments, and told
    // to a resting clock.
    ShiftKeyTimeline& timeline() { return timeline_; }

  private:
    X11RawKeyWatch(X11Connection& connection, int xi_opcode, base::UniqueFd stop, bool down_now)
        : connection_(connection),
          xi_opcode_(xi_opcode),
          stop_(std::move(stop)),
          timeline_(down_now) {}
    void run();
    // Takes every event the connection has queued or can read without waiting.
    void take_pending_events();
    void take(_XEvent& event);

    X11Connection& connection_;
    int xi_opcode_;
    base::UniqueFd stop_;  // an eventfd: readable once the watch is to end
    ShiftKeyTimeline timeline_;
    std::thread thread_;
};

}  // namespace host
