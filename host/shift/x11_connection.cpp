// The X connection behind the left Shift sources, and how its loss ends the process.
#include "host/shift/x11_connection.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

namespace host {

namespace {
constexpr unsigned bits_per_byte = 8;

extern "C" int quiet_io_error(Display*) {
    return 0;
}
}  // namespace

// Xlib's default ends the process at once; the resident process is rather ended as on a
// hang-up, cleanly, by its main thread (a signal to the process, not to the thread that noticed,
// which blocks it).
void X11Connection::on_lost(Display*, void* connection) {
    static_cast<X11Connection*>(connection)->lost_.store(true);
    ::kill(::getpid(), SIGHUP);
}

base::Expected<std::unique_ptr<X11Connection>> X11Connection::open(
    const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr)
        return base::failure("cannot open the X display \"" + display_name + "\"");
    const KeyCode keycode = XKeysymToKeycode(display, XK_Shift_L);
    if (keycode == 0) {
        XCloseDisplay(display);
        return base::failure("the X display \"" + display_name +
                             "\" has no left Shift key in its key map");
    }
    std::unique_ptr<X11Connection> connection(new X11Connection(display, keycode));
    XSetIOErrorHandler(quiet_io_error);
    XSetIOErrorExitHandler(display, on_lost, connection.get());
    return connection;
}

X11Connection::~X11Connection() {
    // A display whose server has gone is left as it is, to the process's end: closing it after
    // its I/O error can hang inside libX11 (seen with 1.8).
    if (!lost()) XCloseDisplay(display_);
}

bool X11Connection::key_map_has_left_shift_down() {
    if (lost()) return false;
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    if (lost()) return false;
    const auto byte = static_cast<unsigned char>(keys[keycode_ / bits_per_byte]);
    return (byte >> (keycode_ % bits_per_byte) & 1u) != 0;
}

}  // namespace host
