// One input device of the kernel read through libevdev: whether its left Shift key is down.
#pragma once

#include <memory>
#include <string>

#include "base/expected.h"
#include "base/unique_fd.h"

struct libevdev;

namespace host {

class EvdevKeyboard {
  public:
    // Why a device cannot serve, and the open's error (0 when the open itself worked), by which
    // a caller tells a device this user may not read from one that is no keyboard.
    struct Refusal {
        std::string message;
        int open_errno = 0;
    };

    // Opens the device; the refusal when it cannot be read or has no left Shift key.
    static base::Expected<std::unique_ptr<EvdevKeyboard>, Refusal> open(const std::string& path);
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
    EvdevKeyboard(std::string path, base::UniqueFd fd, libevdev* device)
        : path_(std::move(path)), fd_(std::move(fd)), device_(device) {}

    std::string path_;
    base::UniqueFd fd_;  // libevdev reads it but leaves it open
    libevdev* device_;
    bool gone_ = false;
};

}  // namespace host
