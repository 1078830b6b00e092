// A live line (a serial port's CTS) followed by a thread of its own, which notes the time of
// each change, so that a read for a moment that has passed gets the level of that moment however
// late the read comes. The thread sleeps in the driver's wait for the next change where the
// driver has one (TIOCMIWAIT), and reads the line at a steady pace where it has not; it runs
// from the tie of model time to real time while the line is read, and parks once the reads stop.
// The real-time clock runs the ticks that read such a line a little behind their moments and,
// before each batch of them, lets the sampler catch up with the batch's end; a read the sampler
// cannot answer (a tick ahead of its time, a starved sampler) takes the line as it is.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "host/digitizer/sampled_line.h"
#include "pcsim/types.h"

namespace host {

class LineSampler {
  public:
    using Nanoseconds = SampledLine::Nanoseconds;

    struct Timing {
        // The thread parks once nothing has read the line for this long.
        Nanoseconds park_after_ns = 250'000'000;
        // Without the driver's wait, the line is read at the moment of each read (as the reads'
        // pace gives it), or this often while no pace is known or the reads come further apart
        // than eight times it.
        Nanoseconds read_period_ns = 20'000;
        // A catch-up waits at most this long for the sampler; after `nudge_after_ns` of it the
        // sampler's wait is ended, in case it began just after a change it then missed.
        Nanoseconds longest_catch_up_ns = 20'000'000;
        Nanoseconds nudge_after_ns = 1'000'000;
    };

    // The line outlives the sampler.
    LineSampler(SampledLine& line, Timing timing);
    explicit LineSampler(SampledLine& line) : LineSampler(line, Timing{}) {}
    ~LineSampler();
    LineSampler(const LineSampler&) = delete;
    LineSampler& operator=(const LineSampler&) = delete;

    // Any thread: model time `model_time` happens at `at_ns` of the line's clock, and each later
    // model time as many nanoseconds on. The sampling starts; until this is told, every read
    // takes the line as it is.
    void tie_to_real_time(pcsim::Clocks model_time, Nanoseconds at_ns);

    // The reading thread, outside any lock the sampler might need: waits (a bounded time)
    // until every moment up to `until_ns` can be answered from what the sampler saw.
    void catch_up_to(Nanoseconds until_ns);

    // The reading thread (one at a time; never waits): the level at model time `when`, clear
    // once the line failed. A read while the sampler is parked starts it again.
    bool level_at(pcsim::Clocks when);

    // For tests: whether the thread samples now, whether it has parked (or never started, or
    // the line failed),
    // whether it waits for changes (not reading at a pace), and the time up to which it has
    // seen the line.
    bool sampling() const { return ready_run_.load() != 0; }
    bool parked() const { return !wanted_.load() || failed_.load(); }
    bool waits_for_changes() const { return way_.load() == Way::wait_for_changes; }
    Nanoseconds sampled_until() const { return sampled_until_ns_.load(); }

  private:
    enum class Way { unknown, wait_for_changes, read_at_a_pace };
    // The changes of the line, each a time in nanoseconds and the level from then on in its
    // lowest bit: one word, so that a reader never sees half of one.
    static constexpr std::size_t ring_size = std::size_t{1} << 16;
    static std::uint64_t change_word(Nanoseconds at, bool level) {
        return at << 1 | (level ? 1 : 0);
    }
    // What the line looked like as the sampler began a wait: the driver's count of changes
    // and the level, with the lowest bit set while such a wait is under way.
    static std::uint64_t watch_word(std::uint64_t count, bool level) {
        return count << 2 | (level ? 2 : 0) | 1;
    }

    void run();
    // Samples until the reads stop (true) or the line fails (false).
    bool sample_while_read();
    // The two ways; each returns whether the line still answers. Waiting gives up (leaving
    // `way_` at read_at_a_pace) when the driver has no wait.
    bool wait_for_changes(bool& level);
    bool read_at_a_pace(bool level, Nanoseconds since);
    // Wakes a catch-up under way; true when there was one.
    bool tell_catch_up();
    bool reads_stopped(Nanoseconds now);
    // The moment of the next reading when the line is read at a pace.
    Nanoseconds next_reading_after(Nanoseconds at) const;
    void note_change(Nanoseconds at, bool level);
    void note_sampled_until(Nanoseconds at);
    void announce_ready(std::uint64_t first_change);
    void park();
    void wait_until_wanted();
    void wake_sampler();
    // While the sampler waits for a change: when the line is still as it was when the wait
    // began, the sampler has in effect seen it until now.
    void extend_quiet_watch();
    // The real time of model time `when`; empty until the tie is told.
    std::optional<Nanoseconds> moment_of(pcsim::Clocks when) const;
    // The level the sampler saw at `moment`; empty when it has not sampled so far yet, or the
    // moment is too long past to be held.
    std::optional<bool> sampled_level(Nanoseconds moment) const;
    bool read_line_now();
    void stop_thread();

    SampledLine& line_;
    Timing timing_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    // Set by a tie or a read to start the sampling, cleared as the sampler parks.
    std::atomic<bool> wanted_{false};
    std::atomic<Way> way_{Way::unknown};
    // Reads so far, counted by the reading thread; the sampler parks when it stops growing.
    std::atomic<std::uint64_t> reads_{0};
    std::uint64_t reads_seen_ = 0;  // the sampler's
    // The reading thread's last read and the model time since the one before it.
    std::atomic<pcsim::Clocks> last_read_clocks_{0};
    std::atomic<pcsim::Clocks> read_period_clocks_{0};
    Nanoseconds last_read_seen_at_ = 0;

    // Written by the sampler: the changes, how many so far, and the time up to which it has
    // seen the line (published after the changes it found; a catch-up may move it on too).
    std::array<std::atomic<std::uint64_t>, ring_size> changes_{};
    std::atomic<std::uint64_t> change_count_{0};
    std::atomic<Nanoseconds> sampled_until_ns_{0};
    std::atomic<std::uint64_t> watch_{0};
    // The number of the sampler's run once it has read the line, 0 while parked or starting;
    // published after the run's first change.
    std::atomic<std::uint64_t> ready_run_{0};
    std::atomic<std::uint64_t> run_first_change_{0};
    std::uint64_t runs_ = 0;  // the sampler's

    // A catch-up waits on `progress_` for the sampler, which notifies only while one waits.
    std::mutex mutex_;
    std::condition_variable progress_;
    std::atomic<int> catching_up_{0};
    bool exited_ = false;  // under mutex_

    // Model time `tie_clocks_` happens at real time `tie_ns_`; both published by `tied_`.
    std::atomic<pcsim::Clocks> tie_clocks_{0};
    std::atomic<Nanoseconds> tie_ns_{0};
    std::atomic<bool> tied_{false};

    std::thread thread_;
};

}  // namespace host
