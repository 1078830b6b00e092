// The rings that the page and the program share in the program's memory (a SharedArrayBuffer):
// the keys typed in the page's terminal on their way in, and the speaker's sound on its way to
// the page's audio worklet. The page reads and writes them with Atomics at the offsets below;
// the program waits on them with futex waits, so neither side spins or takes a lock.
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
// adds one to `requests` and wakes the program's sound thread, which then tops the ring up to
// `full_samples` by running the model's batches.
struct SoundRing {
    static constexpr std::uint32_t size = 8'192;
    RingCounter written{0};
    RingCounter taken{0};
    RingCounter requests{0};
    std::uint32_t low_samples = 0;
    std::uint32_t full_samples = 0;
    std::array<std::int16_t, size> samples{};
};

// The offsets the page relies on (web/ring_layout.js mirrors them).
static_assert(offsetof(KeyRing, written) == 0 && offsetof(KeyRing, taken) == 4 &&
              offsetof(KeyRing, bytes) == 8);
static_assert(offsetof(SoundRing, written) == 0 && offsetof(SoundRing, taken) == 4 &&
              offsetof(SoundRing, requests) == 8 && offsetof(SoundRing, low_samples) == 12 &&
              offsetof(SoundRing, full_samples) == 16 && offsetof(SoundRing, samples) == 20);

}  // namespace host::web
