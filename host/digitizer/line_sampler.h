// A live line (a serial port's CTS) read over and over by a thread of its own, which notes the
// time of each change, so that a read for a moment that has passed gets the level of that
// moment however late the read comes: a tick delayed by the scheduler, by the model's own work
// or by the foreground holding the machine no longer takes a later bit. The thread samples only
// while the line is being read, and parks once the reads have stopped.
// A read's moment in real time comes from the tie of model time to real time that the
// real-time clock gives. A moment not sampled yet (the read is on time and the sampler a
// little behind, or the tick ran ahead of time) is read from the line as it is.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "pcsim/types.h"

namespace host {

class LineSampler {
  public:
    using Nanoseconds = std::uint64_t;
    // Reads the line now into `level`; false once it cannot be read (sampling then ends for
    // good). Called from the sampler's thread, and from the reading thread while no sampling
    // is ready; it must be safe to call from both.
    using ReadLine = std::function<bool(bool& level)>;
    // A monotonic clock.
    using Clock = std::function<Nanoseconds()>;

    struct Timing {
        // The thread parks once nothing has read the line for this long.
        Nanoseconds park_after_ns = 250'000'000;
        // The first read of a run waits at most this long for the sampling to begin; then it
        // reads the line as it is.
        std::chrono::milliseconds longest_start_wait{50};
    };

    static Nanoseconds monotonic_now();

    LineSampler(ReadLine read_line, Clock clock, Timing timing);
    explicit LineSampler(ReadLine read_line)
        : LineSampler(std::move(read_line), monotonic_now, {}) {}
    ~LineSampler();
    LineSampler(const LineSampler&) = delete;
    LineSampler& operator=(const LineSampler&) = delete;

    // Any thread, before the reads that it concerns: model time `model_time` happens at
    // `at_ns` of the clock, and each later model time as many nanoseconds on. Until this is
    // told, every read takes the line as it is.
    void tie_to_real_time(pcsim::Clocks model_time, Nanoseconds at_ns);

    // The reading thread (one at a time): the level at model time `when`, clear once the line
    // failed. The first read after a pause starts the sampling and waits for it to begin.
    bool level_at(pcsim::Clocks when);

    // For tests: whether the thread samples now, and the time of its last reading.
    bool sampling() const { return ready_run_.load(std::memory_order_acquire) != 0; }
    Nanoseconds sampled_until() const { return sampled_until_ns_.load(std::memory_order_acquire); }

  private:
    // The changes of the line, each a time in nanoseconds and the level from then on in its
    // lowest bit: one word, so that a reader never sees half of one.
    static constexpr std::size_t ring_size = std::size_t{1} << 16;
    static std::uint64_t change_word(Nanoseconds at, bool level) {
        return at << 1 | (level ? 1 : 0);
    }

    void run();
    // Samples until the reads stop (true) or the line fails (false).
    bool sample_while_read();
    void note_change(Nanoseconds at, bool level);
    void announce_ready(std::uint64_t first_change);
    void park();
    // The reading thread: wakes the sampler and waits for its run to be ready; the run, or 0.
    std::uint64_t start_sampling();
    // The real time of model time `when`; empty until the tie is told.
    std::optional<Nanoseconds> moment_of(pcsim::Clocks when) const;
    // The level the sampler saw at `moment`; empty when it has not sampled so far yet, or the
    // moment is too long past to be held.
    std::optional<bool> sampled_level(Nanoseconds moment) const;
    bool read_line_now();

    ReadLine read_line_;
    Clock clock_;
    Timing timing_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    // Reads so far, counted by the reading thread; the sampler parks when it stops growing.
    std::atomic<std::uint64_t> reads_{0};

    // Written by the sampler: the changes, how many so far, and the time of its last read
    // (published after the changes it found).
    std::array<std::atomic<std::uint64_t>, ring_size> changes_{};
    std::atomic<std::uint64_t> change_count_{0};
    std::atomic<Nanoseconds> sampled_until_ns_{0};
    // The number of the sampler's run once it has read the line, 0 while parked or starting;
    // published after the run's first change.
    std::atomic<std::uint64_t> ready_run_{0};
    std::atomic<std::uint64_t> run_first_change_{0};

    std::mutex mutex_;
    std::condition_variable changed_;
    bool wanted_ = false;     // under mutex_: a read is waiting for the sampling
    std::uint64_t runs_ = 0;  // under mutex_

    // Model time `tie_clocks_` happens at real time `tie_ns_`; both published by `tied_`.
    std::atomic<pcsim::Clocks> tie_clocks_{0};
    std::atomic<Nanoseconds> tie_ns_{0};
    std::atomic<bool> tied_{false};

    std::thread thread_;
};

}  // namespace host
