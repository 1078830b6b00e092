// Left Shift from one named input device.
#include "host/shift/evdev_shift_source.h"

#include <filesystem>

namespace host {

namespace {
// Polls one device for its left Shift key and, once that device reports itself gone, reopens the
// same path from within later polls. The first opening reports why it failed, while a failed
// reopening just counts as the key up.
constexpr auto reopen_interval = std::chrono::seconds(1);
}  // namespace

std::unique_ptr<EvdevShiftSource> EvdevShiftSource::open(const std::string& path,
                                                         std::string& error) {
    if (path.empty()) {
        error = "the setting \"evdev:\" needs a device path after the colon";
        return nullptr;
    }
    int open_errno = 0;
    auto keyboard = EvdevKeyboard::open(path, error, open_errno);
    if (!keyboard) return nullptr;
    // Absolute, since a resident process leaves the folder it was started in.
    return std::unique_ptr<EvdevShiftSource>(
        new EvdevShiftSource(std::filesystem::absolute(path).string(), std::move(keyboard)));
}

bool EvdevShiftSource::left_shift_down() {
    if (keyboard_ && !keyboard_->gone()) {
        const bool down = keyboard_->left_shift_down();
        // Asked again because the read itself may find the device unplugged.
        if (!keyboard_->gone()) return down;
    }
    const auto now = std::chrono::steady_clock::now();
    // Counted from the last attempt: after a failure at 10.0 s, a poll at 10.4 s answers up
    // without touching the path.
    if (now - last_try_ < reopen_interval) return false;
    last_try_ = now;
    std::string ignored;
    int open_errno = 0;
    keyboard_ = EvdevKeyboard::open(path_, ignored, open_errno);
    return keyboard_ && keyboard_->left_shift_down();
}

}  // namespace host
