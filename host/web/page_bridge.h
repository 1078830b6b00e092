// What the program tells the page it runs in. Every call is run on the page's own thread (the
// browser's main thread), where the terminal, the audio context and the files are, in the
// order the calls were made.
#pragma once

#include <string_view>

#include "host/web/web_rings.h"

namespace host::web {

// Bytes for the page's terminal (the ANSI painter's output, or the program's own text); returns
// without waiting for the page (the bytes are copied).
void write_to_terminal(std::string_view bytes);
// Where the shared rings are, once, before the program reads keys or makes sound (waits until
// the page knows).
void announce_rings(KeyRing& keys, SoundRing& sound, CaptureRing& capture);
// The digitizer is read for the first time: the page starts the microphone (the browser asks
// the user). Returns at once, without waiting for the page: callable from the tick handler.
void ask_for_microphone();
// A file the program wrote is whole under `path` (a save has completed): the page keeps it and
// offers it for download. Returns at once (the path is copied).
void tell_file_saved(std::string_view path);
// The program's view (host/web/editor_view.h) has changed: the page reads it when it draws next.
// Returns at once.
void tell_view_changed();
// The program has ended with `status` (waits until the page knows).
void announce_end(int status);

}  // namespace host::web
