// One input device of the kernel read through libevdev: whether its left Shift key is down.
#pragma once

#include <memory>
#include <string>

struct libevdev;

namespace host {

class EvdevKeyboard {
  public:
    // Opens the device; null with a reason when it cannot be read or has no left Shift key.
    // `errno_out` receives the open's error (0 when the open itself worked).
    static std::unique_ptr<EvdevKeyboard> open(const std::string& path, std::string& error,
                                               int& errno_out);
    ~EvdevKeyboard();
    EvdevKeyboard(const EvdevKeyboard&) = delete;
    EvdevKeyboard& operator=(const EvdevKeyboard&) = delete;

    // Takes the events that came since the last call without waiting and answers with the key
    // state they leave; after a dropped-events report libevdev asks the kernel for its state.
    bool left_shift_down();
    // True once the device has gone (unplugged): it answers "up" from then on.
    bool gone() const { return gone_; }
    const std::string& path() const { return path_; }

  private:
    EvdevKeyboard(std::string path, int fd, libevdev* device)
        : path_(std::move(path)), fd_(fd), device_(device) {}

    std::string path_;
    int fd_;
    libevdev* device_;
    bool gone_ = false;
};

}  // namespace host
