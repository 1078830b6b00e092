// Left Shift from every readable keyboard under an input folder (normally /dev/input): down
// while it is down on any of them. Keyboards plugged in later are picked up.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/shift/evdev_keyboard.h"
#include "pcsim/host_links.h"

namespace host {

class InputDevicesShiftSource final : public pcsim::ShiftKeySource {
  public:
    static constexpr const char* system_folder = "/dev/input";

    // Null when no keyboard there can be read; `error` then says why and `access_denied` tells
    // whether some device refused this user.
    static std::unique_ptr<InputDevicesShiftSource> open(const std::string& folder,
                                                         std::string& error, bool& access_denied);
    ~InputDevicesShiftSource() override;
    InputDevicesShiftSource(const InputDevicesShiftSource&) = delete;
    InputDevicesShiftSource& operator=(const InputDevicesShiftSource&) = delete;

    // Looks for new keyboards first when the folder has changed (a device was added, or its
    // permissions were set), then asks every keyboard.
    bool left_shift_down() override;
    std::size_t keyboard_count() const { return keyboards_.size(); }

  private:
    InputDevicesShiftSource(std::string folder, int watch_fd)
        : folder_(std::move(folder)), watch_fd_(watch_fd) {}
    // Opens every event device of the folder not yet open; returns how many refused access.
    int scan();
    bool folder_changed();

    std::string folder_;
    int watch_fd_;  // inotify on the folder; -1 when unavailable, then a scan every few seconds
    std::chrono::steady_clock::time_point last_scan_{};
    std::vector<std::unique_ptr<EvdevKeyboard>> keyboards_;
};

}  // namespace host
