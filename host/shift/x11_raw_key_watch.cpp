// The raw key events of the X server's root window, and the thread that waits for them.
#include "host/shift/x11_raw_key_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace host {

namespace {

// From 2.1 on, the server sends raw events whatever grabs other clients hold (a menu, a screen
// locker); a 2.0 server holds them back during a grab, so a press then goes unseen.
constexpr int wanted_major = 2;
constexpr int wanted_minor = 1;

// The XInput2 major opcode, or -1 when the server has no XInput2.
int xinput2_opcode(Display* display) {
    int opcode = 0, first_event = 0, first_error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error))
        return -1;
    int major = wanted_major, minor = wanted_minor;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return -1;
    return opcode;
}

// Raw events go to the root window only, and only from the master devices, so that a key of a
// keyboard comes once rather than once more from its slave device. `wanted` false stops them.
void select_raw_key_events(Display* display, bool wanted) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (wanted) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

}  // namespace

base::Expected<std::unique_ptr<X11RawKeyWatch>> X11RawKeyWatch::start(X11Connection& connection) {
    Display* display = connection.display();
    const int opcode = xinput2_opcode(display);
    if (opcode < 0) return base::failure("the X server has no XInput2 (version 2.0 or later)");
    base::UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop)
        return base::failure(std::string("cannot make an eventfd (") + std::strerror(errno) + ")");
    select_raw_key_events(display, true);
    // Selected first, asked second: a change between the two comes as an event after the
    // answer, so the last word is always the latest.
    std::unique_ptr<X11RawKeyWatch> watch(new X11RawKeyWatch(
        connection, opcode, std::move(stop), connection.key_map_has_left_shift_down()));
    try {
        watch->thread_ = std::thread(&X11RawKeyWatch::run, watch.get());
    } catch (const std::system_error& failure) {
        // Unread, the events would pile up in the connection's queue.
        select_raw_key_events(display, false);
        return base::failure(std::string("cannot start a thread (") + failure.what() + ")");
    }
    // Named, so that top -H shows which thread it is.
    ::pthread_setname_np(watch->thread_.native_handle(), "x11 shift keys");
    return watch;
}

X11RawKeyWatch::~X11RawKeyWatch() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
}

void X11RawKeyWatch::run() {
    Display* display = connection_.display();
    for (;;) {
        take_pending_events();
        if (connection_.lost()) break;
        pollfd fds[] = {{ConnectionNumber(display), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;  // out of kernel memory: the key counts as up rather than as it last was
        }
        if (fds[1].revents != 0) return;
    }
    timeline_.changed(false);
}

void X11RawKeyWatch::take_pending_events() {
    Display* display = connection_.display();
    // XPending reads what the socket holds; at the server's end of the connection it meets the
    // loss, and the connection says so from then on.
    while (!connection_.lost() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        take(event);
    }
}

void X11RawKeyWatch::take(XEvent& event) {
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != xi_opcode_) return;
    if (!XGetEventData(connection_.display(), &cookie)) return;
    const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
    const bool left_shift = raw->detail == static_cast<int>(connection_.left_shift_keycode());
    const int type = cookie.evtype;
    XFreeEventData(connection_.display(), &cookie);
    // As in the server's own key state, the last keyboard to move the key decides.
    if (left_shift && type == XI_RawKeyPress) timeline_.changed(true);
    if (left_shift && type == XI_RawKeyRelease) timeline_.changed(false);
}

}  // namespace host
