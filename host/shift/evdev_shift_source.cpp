// Left Shift from one named input device.
#include "host/shift/evdev_shift_source.h"

#include <filesystem>

namespace host {

namespace {
// Limits how often a lost device's path is opened again, since each try costs system calls.
constexpr auto reopen_interval = std::chrono::seconds(1);
}  // namespace

base::Expected<std::unique_ptr<EvdevShiftSource>> EvdevShiftSource::open(const std::string& path) {
    if (path.empty())
        return base::failure("the setting \"evdev:\" needs a device path after the colon");
    auto keyboard = EvdevKeyboard::open(path);
    if (!keyboard) return base::failure(std::move(keyboard).error().message);
    // Absolute, since a resident process leaves the folder it was started in.
    return std::unique_ptr<EvdevShiftSource>(
        new EvdevShiftSource(std::filesystem::absolute(path).string(), std::move(*keyboard)));
}

bool EvdevShiftSource::left_shift_down() {
    // A keyboard found gone during this very call does not answer but falls through to the
    // reopening below.
    if (keyboard_ && !keyboard_->gone()) {
        const bool down = keyboard_->left_shift_down();
        if (!keyboard_->gone()) return down;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last_try_ < reopen_interval) return false;
    last_try_ = now;
    auto reopened = EvdevKeyboard::open(path_);
    // A failed try leaves keyboard_ null, which the first test above allows for; until a second
    // has passed, further calls answer "up" without touching the path.
    keyboard_ = reopened ? std::move(*reopened) : nullptr;
    return keyboard_ && keyboard_->left_shift_down();
}

}  // namespace host
