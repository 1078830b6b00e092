// Sampling a live line on a thread of its own.
#include "host/digitizer/line_sampler.h"

#include <algorithm>

#include "host/realtime/thread_priority.h"

namespace host {

LineSampler::Nanoseconds LineSampler::monotonic_now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<Nanoseconds>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

LineSampler::LineSampler(ReadLine read_line, Clock clock, Timing timing)
    : read_line_(std::move(read_line)),
      clock_(std::move(clock)),
      timing_(timing),
      thread_([this] { run(); }) {}

LineSampler::~LineSampler() {
    {
        std::lock_guard lock(mutex_);
        stopping_.store(true);
    }
    changed_.notify_all();
    thread_.join();
}

void LineSampler::tie_to_real_time(pcsim::Clocks model_time, Nanoseconds at_ns) {
    tie_clocks_.store(model_time, std::memory_order_relaxed);
    tie_ns_.store(at_ns, std::memory_order_relaxed);
    tied_.store(true, std::memory_order_release);
}

bool LineSampler::level_at(pcsim::Clocks when) {
    reads_.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t run = ready_run_.load(std::memory_order_acquire);
    if (run == 0) run = start_sampling();
    if (failed_.load(std::memory_order_acquire)) return false;
    // The sampling did not begin in time (a starved machine): the line as it is now is the
    // nearest there is to the moment asked.
    if (run == 0) return read_line_now();
    if (const auto moment = moment_of(when)) {
        if (const auto level = sampled_level(*moment)) return *level;
    }
    return read_line_now();
}

std::optional<LineSampler::Nanoseconds> LineSampler::moment_of(pcsim::Clocks when) const {
    if (!tied_.load(std::memory_order_acquire)) return std::nullopt;
    const pcsim::Clocks tie_clocks = tie_clocks_.load(std::memory_order_relaxed);
    const pcsim::Clocks since_tie = when > tie_clocks ? when - tie_clocks : 0;
    return tie_ns_.load(std::memory_order_relaxed) + pcsim::nanoseconds_from_clocks(since_tie);
}

std::optional<bool> LineSampler::sampled_level(Nanoseconds moment) const {
    if (moment > sampled_until_ns_.load(std::memory_order_acquire)) return std::nullopt;
    const std::uint64_t count = change_count_.load(std::memory_order_acquire);
    const std::uint64_t first = run_first_change_.load(std::memory_order_relaxed);
    // Only the newer half of the ring is read: the older half may be written over meanwhile.
    const std::uint64_t oldest = std::max(first, count > ring_size / 2 ? count - ring_size / 2 : 0);
    if (oldest >= count) return std::nullopt;
    const auto word = [&](std::uint64_t index) {
        return changes_[index % ring_size].load(std::memory_order_relaxed);
    };
    if ((word(oldest) >> 1) > moment) {
        // Before the run's first reading (the read that started it) the line was as it read
        // then; before the oldest change still held, nothing is known.
        if (oldest != first) return std::nullopt;
        return (word(oldest) & 1) != 0;
    }
    // The last change at or before the moment.
    std::uint64_t low = oldest;
    std::uint64_t high = count;
    while (high - low > 1) {
        const std::uint64_t middle = low + (high - low) / 2;
        if ((word(middle) >> 1) <= moment) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return (word(low) & 1) != 0;
}

std::uint64_t LineSampler::start_sampling() {
    std::unique_lock lock(mutex_);
    wanted_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, timing_.longest_start_wait, [&] {
        return ready_run_.load(std::memory_order_acquire) != 0 || failed_.load() ||
               stopping_.load();
    });
    return ready_run_.load(std::memory_order_acquire);
}

bool LineSampler::read_line_now() {
    bool level = false;
    if (read_line_(level)) return level;
    failed_.store(true, std::memory_order_release);
    return false;
}

void LineSampler::run() {
    // Sampling never sleeps, so a real-time priority (which would starve the ordinary threads
    // of its processor) is given back at once; a better nice value is kept.
    realtime::set_busy_waiting(realtime::raise_thread_priority(), true);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return wanted_ || stopping_.load(); });
        if (stopping_.load()) return;
        lock.unlock();
        const bool line_answers = sample_while_read();
        lock.lock();
        if (!line_answers) {
            failed_.store(true, std::memory_order_release);
            wanted_ = false;
            changed_.notify_all();
            changed_.wait(lock, [&] { return stopping_.load(); });
            return;
        }
    }
}

void LineSampler::note_change(Nanoseconds at, bool level) {
    const std::uint64_t count = change_count_.load(std::memory_order_relaxed);
    changes_[count % ring_size].store(change_word(at, level), std::memory_order_relaxed);
    change_count_.store(count + 1, std::memory_order_release);
}

bool LineSampler::sample_while_read() {
    bool level = false;
    if (!read_line_(level)) return false;
    Nanoseconds previous = clock_();
    const std::uint64_t first_change = change_count_.load(std::memory_order_relaxed);
    note_change(previous, level);
    sampled_until_ns_.store(previous, std::memory_order_release);
    announce_ready(first_change);
    bool last_level = level;
    std::uint64_t reads_seen = reads_.load(std::memory_order_relaxed);
    Nanoseconds last_read_at = previous;
    while (!stopping_.load(std::memory_order_relaxed)) {
        if (!read_line_(level)) return false;
        const Nanoseconds now = clock_();
        // The change came between the two readings: halfway is the best guess, off by no
        // more than half the time between them.
        if (level != last_level) note_change(previous + (now - previous) / 2, level);
        last_level = level;
        sampled_until_ns_.store(now, std::memory_order_release);
        previous = now;
        const std::uint64_t reads = reads_.load(std::memory_order_relaxed);
        if (reads != reads_seen) {
            reads_seen = reads;
            last_read_at = now;
        } else if (now - last_read_at > timing_.park_after_ns) {
            park();
            return true;
        }
    }
    return true;
}

void LineSampler::announce_ready(std::uint64_t first_change) {
    {
        std::lock_guard lock(mutex_);
        run_first_change_.store(first_change, std::memory_order_relaxed);
        ready_run_.store(++runs_, std::memory_order_release);
    }
    changed_.notify_all();
}

void LineSampler::park() {
    std::lock_guard lock(mutex_);
    // A read that comes from now on finds no run and wakes the thread again.
    wanted_ = false;
    ready_run_.store(0, std::memory_order_release);
}

}  // namespace host
