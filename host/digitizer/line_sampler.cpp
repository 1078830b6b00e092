// Following a live line on a thread of its own.
#include "host/digitizer/line_sampler.h"

#include <algorithm>
#include <chrono>

#include "host/realtime/thread_priority.h"

namespace host {

LineSampler::LineSampler(SampledLine& line, Timing timing) : line_(line), timing_(timing) {
    // Started once every member is ready: the thread uses them all at once.
    thread_ = std::thread([this] { run(); });
}

LineSampler::~LineSampler() {
    stop_thread();
}

void LineSampler::stop_thread() {
    stopping_.store(true);
    stopping_.notify_all();
    wanted_.store(true);
    wanted_.notify_all();
    // A wait for the line's next change lasts as long as the line is quiet, so it is ended;
    // an ending that comes just before the wait begins is lost, hence the repeats.
    std::unique_lock lock(mutex_);
    auto pause = std::chrono::milliseconds(1);
    while (!exited_) {
        line_.end_wait(thread_.native_handle());
        progress_.wait_for(lock, pause, [&] { return exited_; });
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
    lock.unlock();
    thread_.join();
}

void LineSampler::tie_to_real_time(pcsim::Clocks model_time, Nanoseconds at_ns) {
    tie_clocks_.store(model_time, std::memory_order_relaxed);
    tie_ns_.store(at_ns, std::memory_order_relaxed);
    tied_.store(true, std::memory_order_release);
    wake_sampler();
}

void LineSampler::wake_sampler() {
    if (!wanted_.exchange(true)) wanted_.notify_one();
}

bool LineSampler::level_at(pcsim::Clocks when) {
    reads_.fetch_add(1);
    const pcsim::Clocks previous = last_read_clocks_.exchange(when, std::memory_order_relaxed);
    if (when > previous) read_period_clocks_.store(when - previous, std::memory_order_relaxed);
    if (failed_.load(std::memory_order_acquire)) return false;
    if (ready_run_.load() == 0) {
        // Parked (or starting): the sampling starts again for the reads after this one, which
        // takes the line as it is.
        if (tied_.load(std::memory_order_acquire)) wake_sampler();
        return read_line_now();
    }
    if (const auto moment = moment_of(when)) {
        if (const auto level = sampled_level(*moment)) return *level;
    }
    return read_line_now();
}

void LineSampler::catch_up_to(Nanoseconds until_ns) {
    using Wall = std::chrono::steady_clock;
    const auto start = Wall::now();
    const auto nudge_at = start + std::chrono::nanoseconds(timing_.nudge_after_ns);
    const auto give_up_at = start + std::chrono::nanoseconds(timing_.longest_catch_up_ns);
    bool nudged = false;
    std::unique_lock lock(mutex_);
    catching_up_.fetch_add(1);
    for (;;) {
        if (failed_.load() || stopping_.load() || !wanted_.load()) break;
        if (ready_run_.load() != 0) {
            if (sampled_until_ns_.load() >= until_ns) break;
            extend_quiet_watch();
            if (sampled_until_ns_.load() >= until_ns) break;
        }
        const auto now = Wall::now();
        if (now >= give_up_at) break;
        if (!nudged && now >= nudge_at && (watch_.load() & 1) != 0) {
            // The sampler still waits although the line changed: its wait began just after a
            // change, which it would otherwise not see until the next one.
            line_.end_wait(thread_.native_handle());
            nudged = true;
        }
        progress_.wait_until(lock, nudged ? give_up_at : std::min(nudge_at, give_up_at));
    }
    catching_up_.fetch_sub(1);
}

void LineSampler::extend_quiet_watch() {
    const std::uint64_t watch = watch_.load();
    if ((watch & 1) == 0) return;
    const Nanoseconds at = line_.now();
    std::uint64_t count = 0;
    bool level = false;
    line_.count_changes(count);
    if (!line_.read(level)) return;
    // Read in the order the sampler read them: no change came between its reading and `at`.
    if (watch_word(count, level) == watch) note_sampled_until(at);
}

std::optional<LineSampler::Nanoseconds> LineSampler::moment_of(pcsim::Clocks when) const {
    if (!tied_.load(std::memory_order_acquire)) return std::nullopt;
    const pcsim::Clocks tie_clocks = tie_clocks_.load(std::memory_order_relaxed);
    const pcsim::Clocks since_tie = when > tie_clocks ? when - tie_clocks : 0;
    return tie_ns_.load(std::memory_order_relaxed) + pcsim::nanoseconds_from_clocks(since_tie);
}

std::optional<bool> LineSampler::sampled_level(Nanoseconds moment) const {
    if (moment > sampled_until_ns_.load()) return std::nullopt;
    const std::uint64_t count = change_count_.load(std::memory_order_acquire);
    const std::uint64_t first = run_first_change_.load(std::memory_order_relaxed);
    // Only the newer half of the ring is read: the older half may be written over meanwhile.
    const std::uint64_t oldest = std::max(first, count > ring_size / 2 ? count - ring_size / 2 : 0);
    if (oldest >= count) return std::nullopt;
    const auto word = [&](std::uint64_t index) {
        return changes_[index % ring_size].load(std::memory_order_relaxed);
    };
    if ((word(oldest) >> 1) > moment) {
        // Before the run's first reading the line was as it read then; before the oldest
        // change still held, nothing is known.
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

bool LineSampler::read_line_now() {
    bool level = false;
    if (line_.read(level)) return level;
    failed_.store(true, std::memory_order_release);
    return false;
}

void LineSampler::run() {
    line_.on_sampler_thread();
    // The thread sleeps between its readings, so it may keep a real-time priority, above the
    // clock's: it then wakes at once for each change however busy the processors are, the
    // clock thread's batches included.
    realtime::raise_thread_priority_above_clock();
    for (;;) {
        wait_until_wanted();
        if (stopping_.load()) break;
        if (!sample_while_read()) {
            failed_.store(true, std::memory_order_release);
            ready_run_.store(0);
            tell_catch_up();
            while (!stopping_.load()) stopping_.wait(false);
            break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        exited_ = true;
    }
    progress_.notify_all();
}

void LineSampler::wait_until_wanted() {
    while (!wanted_.load() && !stopping_.load()) wanted_.wait(false);
}

bool LineSampler::sample_while_read() {
    bool level = false;
    if (!line_.read(level)) return false;
    const Nanoseconds at = line_.now();
    const std::uint64_t first_change = change_count_.load(std::memory_order_relaxed);
    note_change(at, level);
    note_sampled_until(at);
    reads_seen_ = reads_.load();
    last_read_seen_at_ = at;
    announce_ready(first_change);
    if (way_.load() != Way::read_at_a_pace) {
        if (!wait_for_changes(level)) return false;
        if (way_.load() != Way::read_at_a_pace) return true;
    }
    return read_at_a_pace(level, line_.now());
}

bool LineSampler::wait_for_changes(bool& level) {
    std::uint64_t count = 0;
    line_.count_changes(count);
    bool waited = false;
    // Whether `count` and `level` were read just now, with only a few stores since.
    bool fresh = false;
    while (!stopping_.load()) {
        // The wait sleeps until the driver's count moves from where it is as the wait begins:
        // a change since the last look would go unseen until the next. The reading taken as
        // the thread woke is that look when nothing slow came after it; otherwise (the first
        // time, or after a catch-up was told) the line is looked at once more just before.
        std::uint64_t look_count = count;
        bool look_level = level;
        if (!fresh) {
            line_.count_changes(look_count);
            if (!line_.read(look_level)) return false;
        }
        SampledLine::Wait result = SampledLine::Wait::changed;
        if (look_count == count && look_level == level) {
            watch_.store(watch_word(count, level));
            result = line_.wait_for_change();
            watch_.store(0);
            waited = true;
        }
        const Nanoseconds at = line_.now();
        if (result == SampledLine::Wait::unsupported) {
            way_.store(Way::read_at_a_pace);
            return true;
        }
        if (result == SampledLine::Wait::failed) return false;
        if (waited) way_.store(Way::wait_for_changes);
        std::uint64_t now_count = 0;
        line_.count_changes(now_count);
        bool now_level = false;
        if (!line_.read(now_level)) return false;
        // Changes that came together in one wake-up (the driver counts them all) leave only the
        // level they ended on: the moments between them passed before this thread could run.
        if (now_level != level) note_change(at, now_level);
        level = now_level;
        count = now_count;
        note_sampled_until(at);
        fresh = !tell_catch_up();
        if (reads_stopped(at)) {
            park();
            return true;
        }
    }
    return true;
}

LineSampler::Nanoseconds LineSampler::next_reading_after(Nanoseconds at) const {
    // The reads come at a steady pace (the ticks of the program's timer): a reading at the
    // moment of each one gives its level as it was, not a guess between two readings.
    const pcsim::Clocks period = read_period_clocks_.load(std::memory_order_relaxed);
    const pcsim::Clocks last = last_read_clocks_.load(std::memory_order_relaxed);
    const auto last_moment = moment_of(last);
    const Nanoseconds period_ns = pcsim::nanoseconds_from_clocks(period);
    if (period == 0 || !last_moment || period_ns > timing_.read_period_ns * 8 || period_ns == 0)
        return at + timing_.read_period_ns;
    const Nanoseconds since = at > *last_moment ? at - *last_moment : 0;
    const pcsim::Clocks moment = last + (since / period_ns + 1) * period;
    const Nanoseconds next = std::max(*moment_of(moment), at + period_ns / 2);
    // Reads that ran ahead of their time tell nothing of the moments until then.
    if (next > at + 2 * period_ns) return at + timing_.read_period_ns;
    return next;
}

bool LineSampler::read_at_a_pace(bool level, Nanoseconds since) {
    Nanoseconds previous = since;
    Nanoseconds next = next_reading_after(since);
    while (!stopping_.load()) {
        const Nanoseconds aimed_at = next;
        line_.sleep_until(aimed_at);
        bool now_level = false;
        if (!line_.read(now_level)) return false;
        const Nanoseconds at = line_.now();
        // The change came between the two readings. The reading stands for the moment it was
        // aimed at (a read's, when the reads' pace is known): the read of that moment then
        // gets it, however late the thread woke, rather than a guess between two readings.
        if (now_level != level) note_change(std::clamp(aimed_at, previous + 1, at), now_level);
        level = now_level;
        note_sampled_until(at);
        tell_catch_up();
        previous = at;
        next = next_reading_after(at);
        if (reads_stopped(at)) {
            park();
            return true;
        }
    }
    return true;
}

bool LineSampler::reads_stopped(Nanoseconds now) {
    const std::uint64_t reads = reads_.load();
    if (reads != reads_seen_) {
        reads_seen_ = reads;
        last_read_seen_at_ = now;
        return false;
    }
    return now - last_read_seen_at_ > timing_.park_after_ns;
}

void LineSampler::note_change(Nanoseconds at, bool level) {
    const std::uint64_t count = change_count_.load(std::memory_order_relaxed);
    changes_[count % ring_size].store(change_word(at, level), std::memory_order_relaxed);
    change_count_.store(count + 1, std::memory_order_release);
}

void LineSampler::note_sampled_until(Nanoseconds at) {
    Nanoseconds until = sampled_until_ns_.load();
    while (until < at && !sampled_until_ns_.compare_exchange_weak(until, at)) {
    }
}

bool LineSampler::tell_catch_up() {
    if (catching_up_.load() == 0) return false;
    // Taken so that a catch-up between its check and its wait does not miss the news.
    { std::lock_guard lock(mutex_); }
    progress_.notify_all();
    return true;
}

void LineSampler::announce_ready(std::uint64_t first_change) {
    run_first_change_.store(first_change, std::memory_order_relaxed);
    ready_run_.store(++runs_);
    tell_catch_up();
}

void LineSampler::park() {
    ready_run_.store(0);
    wanted_.store(false);
    // A read that came as the thread decided to park saw it still sampling and woke nothing.
    if (reads_.load() != reads_seen_) wanted_.store(true);
}

}  // namespace host
