// Who runs the real-time clock's batches, the clock's own thread or the sound device's: the
// decision alone, as a table of states and events. The clock tells what happened and carries
// out the actions the table answers with (running a batch, waking its thread, raising the
// device thread's scheduling); the table touches nothing.
#pragma once

#include <cstdint>

namespace host {

enum class HandOverState : std::uint8_t {
    // The output has no device that asks for sound: the clock's thread runs every batch.
    no_device,
    // The clock's thread runs the batches; the device has not asked since it last looked, or
    // has (and is given them when the clock next looks, unless the ticks must keep wall time).
    clock_runs,
    clock_runs_device_asked,
    // Given to the device, which has not run a batch since: its thread's scheduling is raised
    // at its first. Without or with a request since the clock's watch began.
    handed_to_device,
    handed_to_device_asked,
    // The device runs the batches; without or with a request since the clock's watch began.
    device_runs,
    device_runs_asked,
};

enum class HandOverEvent : std::uint8_t {
    // The clock starts with a device that may run the batches: it runs them from its very first
    // request. Then, when the output turns out to have no such device, it declines.
    clock_starts,
    device_declines,
    // The device asks for sound, with some wanted and the clock going; or with none wanted, or
    // while the clock stops.
    device_asks,
    device_asks_for_nothing,
    // The device, between its batches, finds ticks that must wait for their moments to pass (a
    // live serial line is read): the batches go back to the clock's thread.
    device_meets_live_line,
    // The clock's thread looks before a batch of its own; the ticks may run ahead of their
    // moments, or must not.
    clock_looks,
    clock_looks_at_live_line,
    // The clock's thread begins a watch of the device that runs the batches, and its bound
    // passes (250 ms without a word from the device).
    watch_begins,
    watch_bound_passes,
};

// What the clock does on a transition, as a set of bits.
enum class HandOverActions : std::uint8_t {
    none = 0,
    // On the device's thread: raise its scheduling to the clock thread's, since it now delivers
    // the ticks.
    raise_device_thread = 1 << 0,
    // On the device's thread: run batches until the request is answered.
    run_on_device = 1 << 1,
    // Wake the clock's thread from its watch: the batches are its own again.
    wake_clock = 1 << 2,
};

constexpr HandOverActions operator|(HandOverActions a, HandOverActions b) {
    return static_cast<HandOverActions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(HandOverActions set, HandOverActions action) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(action)) != 0;
}

struct HandOverStep {
    HandOverState next;
    HandOverActions actions;
};

// The transition from `state` on `event`. Pure.
HandOverStep hand_over_step(HandOverState state, HandOverEvent event);

// True in the states where the device runs the batches.
constexpr bool device_runs_batches(HandOverState state) {
    return state == HandOverState::handed_to_device ||
           state == HandOverState::handed_to_device_asked || state == HandOverState::device_runs ||
           state == HandOverState::device_runs_asked;
}

}  // namespace host
