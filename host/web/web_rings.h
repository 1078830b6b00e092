// The rings that the page and the program share in the program's memory (a SharedArrayBuffer):
// the keys typed in the page's terminal on their way in, the speaker's sound on its way to the
// page's audio worklet, and the microphone's sound on its way in. The page reads and writes them
// with Atomics at the offsets below; the program waits on them with futex waits, so neither side
// spins or takes a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace host::web {

// Counters run freely and wrap: a ring's fill is `written - taken`, its slot `counter % size`.
using RingCounter = std::atomic<std::uint32_t>;
static_assert(RingCounter::is_always_lock_free);

// The terminal's bytes. The page adds to `written` (and wakes the program's waits on it); the
// program takes them and moves `taken` on. Bytes that find the ring full are dropped, as a PC
// drops keys typed into a full buffer.
struct KeyRing {
    static constexpr std::uint32_t size = 4'096;
    RingCounter written{0};
    RingCounter taken{0};
    std::array<std::uint8_t, size> bytes{};
};

// The speaker's samples (48 kHz, 16-bit, mono). The program adds to `written`; the worklet
// takes 128 at a time, moves `taken` on and, while the ring holds less than `low_samples`,
// adds one to `requests` and wakes the program's sound thread, which then tops the ring up a
// little above the mark by running the model's batches. A quantum that finds too little, once sound
// has flowed, adds one to `gaps`: the sound thread then raises the low mark (browsers render
// several quanta at once, more on some systems than on others).
struct SoundRing {
    static constexpr std::uint32_t size = 8'192;
    RingCounter written{0};
    RingCounter taken{0};
    RingCounter requests{0};
    RingCounter low_samples{0};
    RingCounter gaps{0};
    std::array<std::int16_t, size> samples{};
};

// The microphone's samples (float, at the page's audio rate, 48 kHz). The capture worklet adds
// to `written` and wakes the program's capture thread, which takes them through the speech
// front end; a thread that falls more than the ring behind skips to the newest.
struct CaptureRing {
    static constexpr std::uint32_t size = 16'384;
    RingCounter written{0};
    std::array<float, size> samples{};
};

// The offsets the page relies on (web/ring_layout.js mirrors them).
static_assert(offsetof(KeyRing, written) == 0 && offsetof(KeyRing, taken) == 4 &&
              offsetof(KeyRing, bytes) == 8);
static_assert(offsetof(SoundRing, written) == 0 && offsetof(SoundRing, taken) == 4 &&
              offsetof(SoundRing, requests) == 8 && offsetof(SoundRing, low_samples) == 12 &&
              offsetof(SoundRing, gaps) == 16 && offsetof(SoundRing, samples) == 20);
static_assert(offsetof(CaptureRing, written) == 0 && offsetof(CaptureRing, samples) == 4);

}  // namespace host::web
