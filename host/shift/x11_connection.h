// One connection to an X server for reading the left Shift key: the display, the key's code in
// its key map, and whether the server has gone away.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "base/expected.h"

struct _XDisplay;

namespace host {

class X11Connection {
  public:
    // Connects to the display that `display_name` names; the reason when it cannot or its key
    // map has no left Shift.
    static base::Expected<std::unique_ptr<X11Connection>> open(const std::string& display_name);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    _XDisplay* display() const { return display_; }
    unsigned left_shift_keycode() const { return keycode_; }

    // True once the server has gone away (the session ended). The process has then been asked
    // to end as when its terminal hangs up, and the display is not to be used again.
    bool lost() const { return lost_.load(); }

    // One round trip: whether the server's key map has the left Shift down. False once lost.
    bool key_map_has_left_shift_down();

  private:
    X11Connection(_XDisplay* display, unsigned keycode) : display_(display), keycode_(keycode) {}
    static void on_lost(_XDisplay*, void* connection);

    _XDisplay* display_;
    unsigned keycode_;
    std::atomic<bool> lost_{false};
};

}  // namespace host
