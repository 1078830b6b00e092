// The real-time clock thread.
#include "host/realtime/realtime_clock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "pcsim/machine.h"

namespace host {

namespace {
// Sleep this close to a paced tick, then spin: the kernel wakes a sleeper tens of
// microseconds late, and one tick lasts only 60 microseconds.
constexpr auto spin_margin = std::chrono::microseconds(150);
// A foreground wait never sleeps longer than this before it looks again.
constexpr auto longest_idle = std::chrono::milliseconds(5);
}  // namespace

RealTimeClock::RealTimeClock(pcsim::Machine& machine, BatchOutput& output)
    : machine_(machine), output_(output), rest_signal_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

RealTimeClock::~RealTimeClock() {
    stop();
    if (rest_signal_ >= 0) ::close(rest_signal_);
}

void RealTimeClock::start() {
    if (thread_.joinable()) return;
    stopping_.store(false);
    machine_.cpu().set_threaded(true);
    machine_.set_clock(this);
    start_wall_ = WallClock::now();
    start_model_ = machine_.now();
    {
        std::lock_guard lock(batch_mutex_);
        reached_ = start_model_;
        foreground_waited_ = false;
        device_answered_ = false;
    }
    {
        std::lock_guard lock(driving_mutex_);
        target_ = start_model_;
        // Set before the device can ask, so that its very first request is answered.
        device_makes_sound_ = true;
    }
    device_can_make_sound_ = output_.paces() && output_.make_sound_on_request(this);
    if (!device_can_make_sound_) {
        std::lock_guard lock(driving_mutex_);
        device_makes_sound_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void RealTimeClock::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(driving_mutex_);
        stopping_.store(true);
    }
    handover_.notify_all();
    {
        // Under the lock, so that a first request that waits for the first sound cannot
        // miss the stop.
        std::lock_guard lock(batch_mutex_);
    }
    batch_done_.notify_all();
    thread_.join();
    if (device_can_make_sound_) output_.make_sound_on_request(nullptr);
    machine_.set_clock(nullptr);
    machine_.cpu().set_threaded(false);
}

RealTimeClock::WallClock::time_point RealTimeClock::wall_time_of(pcsim::Clocks model_time) const {
    const auto elapsed = model_time - start_model_;
    return start_wall_ + std::chrono::nanoseconds(elapsed * 1'000'000'000 / pcsim::timer_input_hz);
}

void RealTimeClock::wait_until_wall(WallClock::time_point when, bool precise) const {
    if (!precise) {
        std::this_thread::sleep_until(when);
        return;
    }
    if (WallClock::now() + spin_margin < when) std::this_thread::sleep_until(when - spin_margin);
    while (WallClock::now() < when) {
    }
}

bool RealTimeClock::per_tick_pacing() {
    // A real serial line is sampled when the tick runs, so while the fast clock runs with
    // such a port connected each tick waits for its own moment.
    auto hold = machine_.cpu().hold_off_foreground();
    if (machine_.timer().divisor() == pcsim::Pit::standard_divisor) return false;
    for (int port = 0; port < 4; ++port) {
        const pcsim::CtsSource* source = machine_.serial_ports().source(port);
        if (source != nullptr && source->needs_per_tick_pacing()) return true;
    }
    return false;
}

pcsim::Clocks RealTimeClock::next_batch_clocks() {
    auto hold = machine_.cpu().hold_off_foreground();
    return machine_.timer().divisor() == pcsim::Pit::standard_divisor ? idle_batch_ : batch_clocks;
}

void RealTimeClock::deliver_paced_ticks(pcsim::Clocks target) {
    for (;;) {
        const pcsim::Clocks next = machine_.next_timer_interrupt();
        if (next > target) break;
        wait_until_wall(wall_time_of(next), true);
        machine_.advance_to(next);
    }
    machine_.advance_to(target);
}

bool RealTimeClock::run_batch(pcsim::Clocks target) {
    const bool paced = per_tick_pacing();
    if (paced != busy_waiting_) {
        realtime::set_busy_waiting(scheduling_, paced);
        busy_waiting_ = paced;
    }
    if (paced) {
        deliver_paced_ticks(target);
    } else {
        machine_.advance_to(target);
    }
    finish_batch(target);
    return paced;
}

void RealTimeClock::finish_batch(pcsim::Clocks target) {
    {
        auto hold = machine_.cpu().hold_off_foreground();
        output_.render_until(target);
    }
    output_.flush();
}

void RealTimeClock::announce_batches(pcsim::Clocks reached) {
    bool rest_over = false;
    bool signal = false;
    {
        std::lock_guard lock(batch_mutex_);
        ++batches_;
        reached_ = reached;
        if (rest_until_ && reached >= *rest_until_) {
            rest_until_.reset();
            rest_over = true;
            signal = rest_on_signal_;
        }
    }
    batch_done_.notify_all();
    if (!rest_over) return;
    rest_over_.notify_all();
    if (signal) {
        const std::uint64_t one = 1;
        // Cannot fail but when the count is at its limit, when it is readable anyway.
        [[maybe_unused]] const ssize_t written = ::write(rest_signal_, &one, sizeof one);
    }
}

void RealTimeClock::wait_for_first_sound() {
    std::unique_lock lock(batch_mutex_);
    if (device_answered_) return;
    batch_done_.wait_for(lock, first_sound_wait,
                         [&] { return foreground_waited_ || stopping_.load(); });
    device_answered_ = true;
}

void RealTimeClock::foreground_waits() {
    {
        std::lock_guard lock(batch_mutex_);
        if (foreground_waited_) return;
        foreground_waited_ = true;
    }
    batch_done_.notify_all();
}

void RealTimeClock::make_sound(const std::function<bool()>& wanted) {
    wait_for_first_sound();
    pcsim::Clocks reached = 0;
    {
        std::lock_guard lock(driving_mutex_);
        ++device_requests_;
        if (stopping_.load() || !device_makes_sound_ || !wanted()) return;
        // The device's thread now delivers the ticks: give it the clock thread's scheduling.
        static thread_local bool raised = false;
        if (!raised) {
            realtime::raise_thread_priority();
            raised = true;
        }
        while (wanted()) {
            // A tick that must keep wall time waits for its moment, which the device's
            // callback cannot do: the clock's own thread takes the batches back.
            if (per_tick_pacing()) {
                device_makes_sound_ = false;
                requests_seen_ = device_requests_;
                handover_.notify_all();
                break;
            }
            target_ += next_batch_clocks();
            machine_.advance_to(target_);
            finish_batch(target_);
        }
        reached = target_;
    }
    announce_batches(reached);
}

void RealTimeClock::watch_device(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t seen = device_requests_;
    // Wakes only at the bound, not at each request: the watch must cost next to nothing.
    handover_.wait_for(lock, device_silence_bound,
                       [&] { return stopping_.load() || !device_makes_sound_; });
    if (stopping_.load() || !device_makes_sound_ || device_requests_ != seen) return;
    device_makes_sound_ = false;
    requests_seen_ = device_requests_;
}

void RealTimeClock::hand_to_device_if_it_asks() {
    if (!device_can_make_sound_ || device_makes_sound_ || device_requests_ == requests_seen_) {
        return;
    }
    requests_seen_ = device_requests_;
    if (per_tick_pacing()) return;
    device_makes_sound_ = true;
}

void RealTimeClock::run_own_batches() {
    pcsim::Clocks target = 0;
    bool paced = false;
    {
        std::lock_guard lock(driving_mutex_);
        target_ += next_batch_clocks();
        target = target_;
        paced = run_batch(target);
    }
    // A device that is owed sound gets the next batch at once; the foreground hears of the
    // whole burst once, when it is done.
    if (output_.paces() && !paced && output_.wants_more()) return;
    announce_batches(target);
    if (output_.paces()) {
        output_.wait_until_wanted();
    } else if (!paced) {
        // Paced ticks keep time by themselves; sleeping to the batch's end as well would wake
        // late for the next tick.
        wait_until_wall(wall_time_of(target), false);
    }
}

void RealTimeClock::run() {
    scheduling_ = realtime::raise_thread_priority();
    busy_waiting_ = false;
    for (;;) {
        {
            std::unique_lock lock(driving_mutex_);
            if (stopping_.load()) break;
            hand_to_device_if_it_asks();
            if (device_makes_sound_) {
                watch_device(lock);
                continue;
            }
        }
        run_own_batches();
    }
    // The sound ends exactly at the model time that passed.
    pcsim::Clocks end = 0;
    {
        std::lock_guard lock(driving_mutex_);
        end = std::max(target_, machine_.now());
        finish_batch(end);
    }
    announce_batches(end);
}

void RealTimeClock::idle_until(pcsim::Clocks limit) {
    const pcsim::Clocks now = machine_.now();
    if (limit <= now) return;
    const auto wall_wait = std::min<WallClock::duration>(
        std::chrono::nanoseconds((limit - now) * 1'000'000'000 / pcsim::timer_input_hz),
        longest_idle);
    std::unique_lock lock(batch_mutex_);
    const std::uint64_t seen = batches_;
    batch_done_.wait_for(lock, wall_wait, [&] { return batches_ != seen; });
}

std::uint64_t RealTimeClock::batches_seen() {
    std::lock_guard lock(batch_mutex_);
    return batches_;
}

void RealTimeClock::rest_until(pcsim::Clocks until, int max_ms, int input) {
    foreground_waits();
    if (input >= 0 && rest_signal_ >= 0) {
        rest_until_or_input(until, max_ms, input);
        return;
    }
    std::unique_lock lock(batch_mutex_);
    rest_until_ = until;
    rest_on_signal_ = false;
    rest_over_.wait_for(lock, std::chrono::milliseconds(max_ms), [&] { return reached_ >= until; });
    rest_until_.reset();
}

void RealTimeClock::rest_until_or_input(pcsim::Clocks until, int max_ms, int input) {
    const auto deadline = WallClock::now() + std::chrono::milliseconds(max_ms);
    for (;;) {
        {
            std::lock_guard lock(batch_mutex_);
            if (reached_ >= until) return;
            rest_until_ = until;
            rest_on_signal_ = true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WallClock::now());
        std::array<pollfd, 2> ready{{{rest_signal_, POLLIN, 0}, {input, POLLIN, 0}}};
        // A signal's interruption ends the rest early, as any other wake-up may.
        const int woken = ::poll(ready.data(), ready.size(),
                                 static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        {
            std::lock_guard lock(batch_mutex_);
            rest_until_.reset();
        }
        // Cleared once the wish is withdrawn: an announcement that raced this leaves a count
        // behind, which the next turn takes for what it is.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(rest_signal_, &count, sizeof count);
        if (woken <= 0 || ready[1].revents != 0) return;
    }
}

void RealTimeClock::wait_for_batch_after(std::uint64_t seen, int max_ms) {
    foreground_waits();
    std::unique_lock lock(batch_mutex_);
    batch_done_.wait_for(lock, std::chrono::milliseconds(max_ms), [&] { return batches_ != seen; });
}

}  // namespace host
