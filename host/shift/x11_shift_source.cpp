// Left Shift through XQueryKeymap.
#include "host/shift/x11_shift_source.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace host {

namespace {
constexpr unsigned bits_per_byte = 8;

std::atomic<bool> display_lost{false};

// Xlib's default ends the process at once; the resident process is rather ended as on a
// hang-up, cleanly, by its main thread (a signal to the process, not to this thread, which
// blocks it). The display is not used again.
extern "C" void on_display_lost(Display*, void*) {
    display_lost.store(true);
    ::kill(::getpid(), SIGHUP);
}
extern "C" int quiet_io_error(Display*) {
    return 0;
}
}  // namespace

std::unique_ptr<X11ShiftSource> X11ShiftSource::open(const std::string& display_name,
                                                     std::string& error) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) {
        error = "cannot open the X display \"" + display_name + "\"";
        return nullptr;
    }
    const KeyCode keycode = XKeysymToKeycode(display, XK_Shift_L);
    if (keycode == 0) {
        XCloseDisplay(display);
        error = "the X display \"" + display_name + "\" has no left Shift key in its key map";
        return nullptr;
    }
    XSetIOErrorHandler(quiet_io_error);
    XSetIOErrorExitHandler(display, on_display_lost, nullptr);
    return std::unique_ptr<X11ShiftSource>(new X11ShiftSource(display, keycode));
}

X11ShiftSource::~X11ShiftSource() {
    if (!display_lost.load()) XCloseDisplay(display_);
}

bool X11ShiftSource::left_shift_down() {
    if (display_lost.load()) return false;
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    if (display_lost.load()) return false;
    const auto byte = static_cast<unsigned char>(keys[keycode_ / bits_per_byte]);
    return (byte >> (keycode_ % bits_per_byte) & 1u) != 0;
}

}  // namespace host
