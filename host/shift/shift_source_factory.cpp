// Choosing the left Shift source from the PCSIM_SHIFT setting.
#include <cstdlib>
#include <string>

#include "host/shift/evdev_shift_source.h"
#include "host/shift/file_shift_source.h"
#include "host/shift/input_devices_shift_source.h"
#include "host/shift/shift_sources.h"
#include "host/shift/x11_shift_source.h"

namespace host {

namespace {

constexpr std::string_view evdev_prefix = "evdev:";
constexpr std::string_view file_prefix = "file:";

const char* access_advice =
    "to read the keyboard directly, join the input group (sudo usermod -aG input $USER, then "
    "log in again), or set PCSIM_SHIFT=evdev:/dev/input/eventN for a device you can read";
const char* no_device_advice =
    "run it where an X display is set (DISPLAY), or set PCSIM_SHIFT=file:PATH to press the key "
    "from a file";

// Every readable keyboard; where there is none, the X server's keys when there is a display.
std::unique_ptr<pcsim::ShiftKeySource> open_automatic(std::string& error) {
    bool access_denied = false;
    std::string devices_error;
    if (auto devices = InputDevicesShiftSource::open(InputDevicesShiftSource::system_folder,
                                                     devices_error, access_denied)) {
        return devices;
    }
    const char* display = std::getenv("DISPLAY");
    // The input group helps only where there are keyboards this user may not read.
    const std::string advice =
        std::string("; ") + (access_denied ? access_advice : no_device_advice);
    if (display != nullptr && *display != '\0') {
        std::string display_error;
        if (auto x11 = X11ShiftSource::open(display, display_error)) return x11;
        error = devices_error + ", and " + display_error + advice;
        return nullptr;
    }
    error = devices_error + " and DISPLAY is not set" + advice;
    return nullptr;
}

}  // namespace

std::unique_ptr<pcsim::ShiftKeySource> open_shift_source(std::string_view setting,
                                                         std::string& error) {
    if (setting == "auto") return open_automatic(error);
    if (setting.starts_with(evdev_prefix))
        return EvdevShiftSource::open(std::string(setting.substr(evdev_prefix.size())), error);
    if (setting.starts_with(file_prefix))
        return FileShiftSource::open(std::string(setting.substr(file_prefix.size())), error);
    error = "unknown left Shift setting \"" + std::string(setting) +
            "\" (expected auto, evdev:PATH or file:PATH)";
    return nullptr;
}

}  // namespace host
