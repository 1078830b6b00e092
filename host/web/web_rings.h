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
// takes 128 at a time and moves `taken` on. Browsers render a few quanta at once and then rest
// (a burst: 10 ms on most systems): at the first quantum of each burst the worklet notes
// `taken` in `burst_start`, keeps the largest burst seen in `largest_burst`, adds one to
// `requests` and wakes the program's sound thread. That thread tops the ring up, by running the
// model's batches then and there, to what this burst and the next take from `burst_start` (and
// a margin), so that a key's sound plays in the next burst. A quantum that finds too little,
// once sound has flowed, adds one to `gaps`: the margin then grows. The page sets `resuming`
// when it starts its audio again after pausing it while all was quiet; the worklet clears it
// at its first quantum. It keeps in `sounding_quantum` the number of the last quantum that had
// sound in it (the context's frame / 128), by which the page knows the quiet. Once the program
// has handled a key, its sound thread makes a burst's worth more at once and adds one to
// `ahead`: the next burst then skips the quiet made before it, and the key's sound plays in
// that burst instead of the one after.
struct SoundRing {
    static constexpr std::uint32_t size = 8'192;
    RingCounter written{0};
    RingCounter taken{0};
    RingCounter requests{0};
    RingCounter burst_start{0};
    RingCounter largest_burst{0};
    RingCounter gaps{0};
    RingCounter resuming{0};
    RingCounter sounding_quantum{0};
    RingCounter ahead{0};
    std::array<std::int16_t, size> samples{};
};

// The microphone's samples (float, at the page's audio rate, 48 kHz). The capture worklet adds
// to `written` and wakes the program's capture thread, which takes them through the speech
// front end; a thread that falls more than the ring behind skips to the newest. The program
// sets `read` whenever the model reads the digitizer, and the page clears it: while it is set
// again, a recording is under way and the page keeps its audio running.
struct CaptureRing {
    static constexpr std::uint32_t size = 16'384;
    RingCounter written{0};
    RingCounter read{0};
    std::array<float, size> samples{};
};

// The offsets the page relies on (web/page/page.js mirrors them, and hands the worklets theirs).
static_assert(offsetof(KeyRing, written) == 0 && offsetof(KeyRing, taken) == 4 &&
              offsetof(KeyRing, bytes) == 8);
static_assert(offsetof(SoundRing, written) == 0 && offsetof(SoundRing, taken) == 4 &&
              offsetof(SoundRing, requests) == 8 && offsetof(SoundRing, burst_start) == 12 &&
              offsetof(SoundRing, largest_burst) == 16 && offsetof(SoundRing, gaps) == 20 &&
              offsetof(SoundRing, resuming) == 24 && offsetof(SoundRing, sounding_quantum) == 28 &&
              offsetof(SoundRing, ahead) == 32 && offsetof(SoundRing, samples) == 36);
static_assert(offsetof(CaptureRing, written) == 0 && offsetof(CaptureRing, read) == 4 &&
              offsetof(CaptureRing, samples) == 8);

}  // namespace host::web
