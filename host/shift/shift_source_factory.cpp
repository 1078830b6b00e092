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

// Turns the setting's text into an open key source. An exact "auto" tries the input devices first
// and the X display second, while a prefix hands the rest of the text to the source it names.
// Whichever way is taken, failure comes back as null with the reason in the error string.
constexpr std::string_view evdev_prefix = "evdev:";
constexpr std::string_view file_prefix = "file:";

const char* access_advice =
    "to read the keyboard directly, join the input group (sudo usermod -aG input $USER, then "
    "log in again), or set PCSIM_SHIFT=evdev:/dev/input/eventN for a device you can read";
const char* no_device_advice =
    "run it where an X display is set (DISPLAY), or set PCSIM_SHIFT=file:PATH to press the key "
    "from a file";

using Source = std::unique_ptr<pcsim::ShiftKeySource>;

// One kind of source as any source.
template <class Kind>
base::Expected<Source> as_source(base::Expected<std::unique_ptr<Kind>> opened) {
    if (!opened) return base::failure(std::move(opened).error());
    return Source(std::move(*opened));
}

// Every readable keyboard; where there is none, the X server's keys when there is a display.
base::Expected<Source> open_automatic() {
    auto devices = InputDevicesShiftSource::open(InputDevicesShiftSource::system_folder);
    if (devices) return Source(std::move(*devices));
    const auto& [devices_error, access_denied] = devices.error();
    const char* display = std::getenv("DISPLAY");
    // The input group helps only where there are keyboards this user may not read.
    const std::string advice =
        std::string("; ") + (access_denied ? access_advice : no_device_advice);
    if (display != nullptr && *display != '\0') {
        auto x11 = X11ShiftSource::open(display);
        if (x11) return Source(std::move(*x11));
        return base::failure(devices_error + ", and " + x11.error() + advice);
    }
    return base::failure(devices_error + " and DISPLAY is not set" + advice);
}

}  // namespace

base::Expected<Source> open_shift_source(std::string_view setting) {
    if (setting == "auto") return open_automatic();
    if (setting.starts_with(evdev_prefix))
        return as_source(EvdevShiftSource::open(std::string(setting.substr(evdev_prefix.size()))));
    if (setting.starts_with(file_prefix))
        return as_source(FileShiftSource::open(std::string(setting.substr(file_prefix.size()))));
    return base::failure("unknown left Shift setting \"" + std::string(setting) +
                         "\" (expected auto, evdev:PATH or file:PATH)");
}

}  // namespace host
