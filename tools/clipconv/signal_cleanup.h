// What an ending signal must not leave behind: Ctrl-C, SIGTERM or SIGHUP during a conversion
// remove the new file that is being written (the destination itself is only ever replaced by a
// whole file), end a progress line that is showing, and end the program with status 128 plus
// the signal's number, as a shell reports a program that a signal ended.
#pragma once

#include <signal.h>

#include <array>

#include "host/signals/signal_hub.h"

namespace clipconv {

class SignalCleanup {
  public:
    static constexpr std::array<int, 3> ending_signals{SIGINT, SIGTERM, SIGHUP};

    // Registers the clean-up for the ending signals with the signal hub while it lives (the
    // program's whole run).
    SignalCleanup();
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

  private:
    host::signals::Registration steps_;
};

// The new file to remove on an ending signal, or null for none; `path` must stay valid until
// it is cleared. Name it with the ending signals held (EndingSignalsHeld) from before it is
// made, so that no signal falls between its making and its naming here.
void remove_on_signal(const char* path);

// Whether a progress line is showing, to be ended with a newline on an ending signal.
void set_progress_line_open(bool open);

// Holds the ending signals back while it lives; one that came meanwhile acts when it goes.
class EndingSignalsHeld {
  public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  private:
    sigset_t previous_{};
};

}  // namespace clipconv
