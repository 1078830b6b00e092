// Left Shift from every readable keyboard under an input folder (normally /dev/input): down
// while it is down on any of them. Keyboards plugged in later are picked up.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/expected.h"
#include "base/unique_fd.h"
#include "host/shift/evdev_keyboard.h"
#include "pcsim/host_links.h"

namespace host {

class InputDevicesShiftSource final : public pcsim::ShiftKeySource {
  public:
    static constexpr const char* system_folder = "/dev/input";

    // Why no keyboard there can be read, and whether some device refused this user.
    struct NoKeyboard {
        std::string message;
        bool access_denied = false;
    };

    static base::Expected<std::unique_ptr<InputDevicesShiftSource>, NoKeyboard> open(
        const std::string& folder);

    // Looks for new keyboards first when the folder has changed (a device was added, or its
    // permissions were set), then asks every keyboard.
    bool left_shift_down() override;
    std::size_t keyboard_count() const { return keyboards_.size(); }

  private:
    InputDevicesShiftSource(std::string folder, base::UniqueFd watch)
        : folder_(std::move(folder)), watch_(std::move(watch)) {}
    // Opens every event device of the folder not yet open; returns how many refused access.
    int scan();
    bool folder_changed();

    std::string folder_;
    base::UniqueFd
        watch_;  // inotify on the folder; none when unavailable, then a scan every few seconds
    std::chrono::steady_clock::time_point last_scan_{};
    std::vector<std::unique_ptr<EvdevKeyboard>> keyboards_;
};

}  // namespace host
