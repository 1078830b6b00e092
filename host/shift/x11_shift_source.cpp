// Left Shift through the X server: its raw key events where it has XInput2, else its key map.
#include "host/shift/x11_shift_source.h"

#include <errno.h>

#include <cstdio>

namespace host {

base::Expected<std::unique_ptr<X11ShiftSource>> X11ShiftSource::open(
    const std::string& display_name, Following wanted) {
    auto connection = X11Connection::open(display_name);
    if (!connection) return base::failure(std::move(connection).error());
    std::unique_ptr<X11ShiftSource> source(new X11ShiftSource(std::move(*connection)));
    if (wanted == Following::key_map) return source;
    auto watch = X11RawKeyWatch::start(*source->connection_);
    if (watch) {
        source->watch_ = std::move(*watch);
    } else {
        // Said once, at the start: the program works on, at the cost of a round trip a look.
        std::fprintf(stderr,
                     "%s: the left Shift key is read from the key map of the X display \"%s\" "
                     "at every tick: %s\n",
                     program_invocation_short_name, display_name.c_str(), watch.error().c_str());
    }
    return source;
}

X11ShiftSource::~X11ShiftSource() = default;

bool X11ShiftSource::left_shift_down() {
    if (watch_) return watch_->left_shift_down();
    return connection_->key_map_has_left_shift_down();
}

bool X11ShiftSource::left_shift_down_at(pcsim::Clocks when) {
    if (!watch_) return connection_->key_map_has_left_shift_down();
    return !connection_->lost() && watch_->timeline().down_at(when);
}

bool X11ShiftSource::tell_changes(pcsim::InputChangeListener* listener) {
    if (!watch_) return false;
    watch_->timeline().tell_changes(listener);
    return true;
}

void X11ShiftSource::real_time_tied(pcsim::Clocks model_time, std::uint64_t monotonic_ns) {
    if (watch_) watch_->timeline().real_time_tied(model_time, monotonic_ns);
}

}  // namespace host
