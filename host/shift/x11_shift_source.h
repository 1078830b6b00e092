// Left Shift as the X server sees it, for a desktop whose input devices cannot be read.
#pragma once

#include <memory>
#include <string>

#include "base/expected.h"
#include "host/shift/x11_connection.h"
#include "host/shift/x11_raw_key_watch.h"
#include "pcsim/host_links.h"

namespace host {

class X11ShiftSource final : public pcsim::ShiftKeySource {
  public:
    // How the key is followed: by a thread that the server's raw key events wake, or by asking
    // for the server's key map at every look, one round trip each (for a server without
    // XInput2).
    enum class Following { raw_key_events, key_map };

    // Connects to the display that `display_name` names; the reason when it cannot. Follows
    // the key as `wanted` says; raw key events fall back to the key map, with one line on
    // standard error, where the server has no XInput2.
    static base::Expected<std::unique_ptr<X11ShiftSource>> open(
        const std::string& display_name, Following wanted = Following::raw_key_events);
    ~X11ShiftSource() override;
    X11ShiftSource(const X11ShiftSource&) = delete;
    X11ShiftSource& operator=(const X11ShiftSource&) = delete;

    Following following() const { return watch_ ? Following::raw_key_events : Following::key_map; }

    // When the server goes away (the session ended), the process is asked to end as when its
    // terminal hangs up, and the key counts as up.
    bool left_shift_down() override;
    // Following raw key events, the key at each tick's moment, and its changes told as they
    // come; following the key map, as it is now, and no changes told.
    bool left_shift_down_at(pcsim::Clocks when) override;
    bool tell_changes(pcsim::InputChangeListener* listener) override;
    void real_time_tied(pcsim::Clocks model_time, std::uint64_t monotonic_ns) override;

  private:
    explicit X11ShiftSource(std::unique_ptr<X11Connection> connection)
        : connection_(std::move(connection)) {}

    std::unique_ptr<X11Connection> connection_;
    std::unique_ptr<X11RawKeyWatch> watch_;  // after the connection, so that it ends first
};

}  // namespace host
