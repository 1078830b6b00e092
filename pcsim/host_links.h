// The small interfaces through which the PC model reaches the host: the speaker line going out,
// the CTS line of a digitizer coming in, the left Shift key, and the host's keyboard and display.
// The model calls them; host/ implements them (tests implement them too).
#pragma once

#include <string>

#include <cstdint>

#include "pcsim/types.h"

namespace pcsim {

class Machine;

// Told of every change of the speaker data line (bit 1 of port 61h) with its model time.
// Called with the machine's interrupts excluded (from the tick handler or a foreground port
// write), never from two threads at once; times never decrease.
class SpeakerListener {
  public:
    virtual ~SpeakerListener() = default;
    virtual void speaker_changed(Clocks when, bool high) = 0;
    // Empty while the speaker can be heard; once it cannot (no sound device, or the device was
    // lost), why, in a few words. Asked from any thread.
    virtual std::string unheard() const { return {}; }
};

// The CTS level of the digitizer wired to one serial port, asked at the model time of each
// read of that port's modem status register (usually from the tick handler).
class CtsSource {
  public:
    virtual ~CtsSource() = default;
    virtual bool cts_at(Clocks when) = 0;
    // True when no read may come before its moment in real time (a live serial line holds no
    // future): while the port is read, the real-time clock then runs each batch of ticks only
    // once its moments have passed, a little behind real time, and lets the source catch up
    // with it first.
    virtual bool needs_per_tick_pacing() const { return false; }
    // Told by a real-time clock, outside the machine's lock, before it runs ticks whose moments
    // end at `monotonic_ns` of the host's monotonic clock: a source that samples a live line
    // by itself waits (a bounded time) until it can answer all of them.
    virtual void catch_up_to(std::uint64_t /*monotonic_ns*/) {}
    // Told by a real-time clock as it starts driving the machine: model time `model_time`
    // happens at `monotonic_ns` of the host's monotonic clock, and each later model time as
    // many nanoseconds on. A source that samples a live line by itself finds a read's moment
    // by it. Called before the clock's thread runs.
    virtual void real_time_tied(Clocks /*model_time*/, std::uint64_t /*monotonic_ns*/) {}
    // Empty while the line can be read; once it cannot (the port went away), why, in a few
    // words. The line then reads clear. Asked from any thread.
    virtual std::string lost() const { return {}; }
};

// Told by an input that follows the host on a thread of its own that it has just changed, so
// that a real-time clock resting until the next change wakes for it. Called on that thread.
class InputChangeListener {
  public:
    virtual ~InputChangeListener() = default;
    virtual void input_changed() = 0;
};

// The left Shift key of the host's keyboard. The BIOS asks it before each user timer tick and
// keeps the answer in bit 1 of the shift-state byte, where a resident program looks for it.
// Called from the timer interrupt (with the machine's interrupts excluded), one call at a time.
class ShiftKeySource {
  public:
    virtual ~ShiftKeySource() = default;
    // The key as it is now.
    virtual bool left_shift_down() = 0;
    // The key at model time `when`, the moment of the tick that asks: a source that times the
    // key's changes answers a tick that runs after its moment as the key was then.
    virtual bool left_shift_down_at(Clocks /*when*/) { return left_shift_down(); }
    // A source that follows the key on a thread of its own tells `listener` of each change as
    // it comes (null: no longer, once this returns) and answers each tick for its moment; it
    // returns true. The real-time clock may then run the ticks late, in long batches, while the
    // key rests. False for a source that only knows the key when asked. Not called from the
    // timer interrupt.
    virtual bool tell_changes(InputChangeListener* /*listener*/) { return false; }
    // Told by a real-time clock, with no tick under way: model time `model_time` happens at
    // `monotonic_ns` of the host's monotonic clock, and each later model time as many
    // nanoseconds on, until it is told again (a sound device that made the model wait moves it).
    virtual void real_time_tied(Clocks /*model_time*/, std::uint64_t /*monotonic_ns*/) {}
};

// The host's console: keys in, screen out. Called on the foreground thread only.
class HostConsole {
  public:
    virtual ~HostConsole() = default;
    // Take what the user typed (into the machine's keyboard buffer, Ctrl-C as Ctrl-Break),
    // waiting at most max_wait_ms for something to arrive (0: do not wait).
    virtual void pump_input(Machine& machine, int max_wait_ms) = 0;
    // The video memory may have changed: show it (the host limits the refresh rate itself).
    virtual void video_changed(Machine& machine) = 0;
    // The descriptor the keys arrive on while they are read now, so that a wait for time can
    // end at a key as well; -1 while there is none to wait on.
    virtual int input_descriptor() { return -1; }
};

}  // namespace pcsim
