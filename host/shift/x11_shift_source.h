// Left Shift from the X server's key map, for a desktop whose input devices cannot be read.
#pragma once

#include <memory>
#include <string>

#include "pcsim/host_links.h"

struct _XDisplay;

namespace host {

class X11ShiftSource final : public pcsim::ShiftKeySource {
  public:
    // Connects to the display that `display_name` names; null with a reason when it cannot.
    static std::unique_ptr<X11ShiftSource> open(const std::string& display_name,
                                                std::string& error);
    ~X11ShiftSource() override;
    X11ShiftSource(const X11ShiftSource&) = delete;
    X11ShiftSource& operator=(const X11ShiftSource&) = delete;

    // One round trip to the server. When the server goes away (the session ended), the process
    // is asked to end as when its terminal hangs up, and the key counts as up.
    bool left_shift_down() override;

  private:
    X11ShiftSource(_XDisplay* display, unsigned keycode) : display_(display), keycode_(keycode) {}

    _XDisplay* display_;
    unsigned keycode_;
};

}  // namespace host
