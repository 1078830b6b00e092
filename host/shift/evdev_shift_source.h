// Left Shift from one input device named by its path (evdev:PATH).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/expected.h"
#include "host/shift/evdev_keyboard.h"
#include "pcsim/host_links.h"

namespace host {

class EvdevShiftSource final : public pcsim::ShiftKeySource {
  public:
    // The reason when the device cannot be read or has no left Shift key.
    static base::Expected<std::unique_ptr<EvdevShiftSource>> open(const std::string& path);

    // While the device is unplugged the key is up; the path is tried again about once a
    // second, so the same keyboard plugged back in works on.
    bool left_shift_down() override;

  private:
    EvdevShiftSource(std::string path, std::unique_ptr<EvdevKeyboard> keyboard)
        : path_(std::move(path)), keyboard_(std::move(keyboard)) {}

    std::string path_;
    std::unique_ptr<EvdevKeyboard> keyboard_;
    std::chrono::steady_clock::time_point last_try_{};
};

}  // namespace host
