// An input device's left Shift key through libevdev.
#include "host/shift/evdev_keyboard.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>

#include <cerrno>
#include <cstring>

#include "host/settings/quoted_value.h"

namespace host {

base::Expected<std::unique_ptr<EvdevKeyboard>, EvdevKeyboard::Refusal> EvdevKeyboard::open(
    const std::string& path) {
    // Non-blocking: the events are taken from the timer interrupt, which must never wait.
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        const int open_errno = errno;
        return base::Unexpected(Refusal{
            "cannot read " + quote_value(path) + ": " + std::strerror(open_errno), open_errno});
    }
    libevdev* device = nullptr;
    if (const int result = libevdev_new_from_fd(fd.get(), &device); result < 0)
        return base::Unexpected(
            Refusal{quote_value(path) + " is not an input device: " + std::strerror(-result)});
    if (libevdev_has_event_code(device, EV_KEY, KEY_LEFTSHIFT) == 0) {
        const char* name = libevdev_get_name(device);
        Refusal refusal{quote_value(path) + " (" + (name != nullptr ? name : "unnamed") +
                        ") has no left Shift key"};
        libevdev_free(device);
        return base::Unexpected(std::move(refusal));
    }
    return std::unique_ptr<EvdevKeyboard>(new EvdevKeyboard(path, std::move(fd), device));
}

EvdevKeyboard::~EvdevKeyboard() {
    libevdev_free(device_);
}

bool EvdevKeyboard::left_shift_down() {
    if (gone_) return false;
    input_event event{};
    int result = 0;
    for (;;) {
        result = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_NORMAL, &event);
        if (result == LIBEVDEV_READ_STATUS_SYNC) {
            // Events were dropped: libevdev has fetched the kernel's state and hands over the
            // difference, which is taken whole before the normal events go on.
            while (result == LIBEVDEV_READ_STATUS_SYNC)
                result = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_SYNC, &event);
            continue;
        }
        if (result != LIBEVDEV_READ_STATUS_SUCCESS) break;
    }
    if (result == -ENODEV) {
        gone_ = true;
        return false;
    }
    return libevdev_get_event_value(device_, EV_KEY, KEY_LEFTSHIFT) != 0;
}

}  // namespace host
