// The real-time clock thread.
#include "host/realtime/realtime_clock.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "host/sound/sample_timing.h"
#include "pcsim/machine.h"

namespace host {

namespace {
// How far behind real time the ticks that read a live line run: a batch starts once its last
// moment is this long past, by when the line's sampler has timed every change up to it (it
// wakes tens of microseconds after a change, a few milliseconds at worst on a loaded machine).
constexpr auto live_line_lag = std::chrono::milliseconds(3);

std::uint64_t monotonic_ns(std::chrono::steady_clock::time_point when) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count());
}

// Whole seconds first, so that quiet batches that go on for weeks do not overflow.
pcsim::Clocks clocks_from_nanoseconds(std::uint64_t ns) {
    constexpr std::uint64_t per_second = 1'000'000'000;
    return ns / per_second * pcsim::timer_input_hz +
           ns % per_second * pcsim::timer_input_hz / per_second;
}
}  // namespace

RealTimeClock::RealTimeClock(pcsim::Machine& machine, BatchOutput& output)
    : machine_(machine), output_(output), failure_signal_(::eventfd(0, EFD_CLOEXEC)) {}

RealTimeClock::~RealTimeClock() {
    stop();
}

void RealTimeClock::start() {
    if (thread_.joinable()) return;
    stopping_.store(false);
    machine_.cpu().set_threaded(true);
    machine_.set_clock(this);
    start_wall_ = WallClock::now();
    start_model_ = machine_.now();
    tie_sources_to_real_time();
    quiet_tie_.reset();
    pcsim::ShiftKeySource* shift = machine_.keyboard().left_shift_source();
    if (quiet_batch_clocks_ != 0 && shift != nullptr && shift->tell_changes(this))
        quiet_source_ = shift;
    announcements_.restart(start_model_);
    {
        std::lock_guard lock(driving_mutex_);
        target_ = start_model_;
        hand_over(HandOverEvent::clock_starts);
    }
    device_can_make_sound_ = output_.paces() && output_.make_sound_on_request(this);
    if (!device_can_make_sound_) {
        std::lock_guard lock(driving_mutex_);
        hand_over(HandOverEvent::device_declines);
    }
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& failure) {
        // Out of memory for its stack, or of threads: the machine is left as it was, and the
        // program ends with the reason.
        let_go_of_machine();
        throw std::system_error(failure.code(), "cannot start the clock thread");
    }
}

void RealTimeClock::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(driving_mutex_);
        stopping_.store(true);
    }
    hand_over_moved_.notify_all();
    {
        std::lock_guard lock(limit_mutex_);
        held_at_limit_ = false;
    }
    limit_seen_.notify_all();
    // Taken once, so that a quiet batch that has just found the clock going is waiting by now.
    { std::lock_guard lock(quiet_mutex_); }
    quiet_over_.notify_all();
    announcements_.stop_first_wait();
    thread_.join();
    let_go_of_machine();
}

void RealTimeClock::let_go_of_machine() {
    if (quiet_source_ != nullptr) quiet_source_->tell_changes(nullptr);
    quiet_source_ = nullptr;
    if (device_can_make_sound_) output_.make_sound_on_request(nullptr);
    machine_.set_clock(nullptr);
    machine_.cpu().set_threaded(false);
}

void RealTimeClock::tie_sources_to_real_time() {
    const std::uint64_t wall_ns = monotonic_ns(start_wall_);
    for (int port = 0; port < 4; ++port) {
        if (pcsim::CtsSource* source = machine_.serial_ports().source(port))
            source->real_time_tied(start_model_, wall_ns);
    }
    if (pcsim::ShiftKeySource* shift = machine_.keyboard().left_shift_source())
        shift->real_time_tied(start_model_, wall_ns);
}

RealTimeClock::WallClock::time_point RealTimeClock::wall_time_of(pcsim::Clocks model_time) const {
    const auto elapsed = model_time - start_model_;
    return start_wall_ + std::chrono::nanoseconds(pcsim::nanoseconds_from_clocks(elapsed));
}

void RealTimeClock::wait_until_wall(WallClock::time_point when) const {
    std::this_thread::sleep_until(when);
}

void RealTimeClock::catch_up_sources(WallClock::time_point moments_end) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(moments_end.time_since_epoch());
    for (int port = 0; port < 4; ++port) {
        if (pcsim::CtsSource* source = machine_.serial_ports().source(port))
            source->catch_up_to(static_cast<std::uint64_t>(ns.count()));
    }
}

bool RealTimeClock::reads_live_line() {
    // A real serial line cannot be read ahead of time, so while the fast clock runs with such
    // a port connected the ticks run once their moments have passed, answered for those
    // moments by the line's sampler.
    auto hold = machine_.cpu().hold_off_foreground();
    if (machine_.timer().divisor() == pcsim::Pit::standard_divisor) return false;
    for (int port = 0; port < 4; ++port) {
        const pcsim::CtsSource* source = machine_.serial_ports().source(port);
        if (source != nullptr && source->needs_per_tick_pacing()) return true;
    }
    return false;
}

pcsim::Clocks RealTimeClock::next_batch_clocks() {
    pcsim::Clocks clocks = batch_clocks;
    {
        auto hold = machine_.cpu().hold_off_foreground();
        if (machine_.timer().divisor() == pcsim::Pit::standard_divisor) clocks = idle_batch_;
    }
    return output_.paces() ? clocks : std::max(clocks, unheard_batch_clocks);
}

bool RealTimeClock::run_batch(pcsim::Clocks target) {
    const bool behind = reads_live_line();
    if (behind) {
        const WallClock::time_point moments_end = wall_time_of(target);
        wait_until_wall(moments_end + live_line_lag);
        catch_up_sources(moments_end);
    }
    tie_quiet_source_to_now();
    machine_.advance_to(target);
    finish_batch(target);
    return behind;
}

void RealTimeClock::finish_batch(pcsim::Clocks target) {
    {
        auto hold = machine_.cpu().hold_off_foreground();
        output_.render_until(target);
    }
    output_.flush();
}

void RealTimeClock::foreground_waits() {
    rethrow_batch_failure();
    let_go_at_limit();
    announcements_.foreground_waits();
}

void RealTimeClock::foreground_waits_until(pcsim::Clocks limit) {
    // Noted before the batches held at the last limit go on, so that the next one is cut at
    // this one however soon it runs.
    note_limit(limit);
    foreground_waits();
}

void RealTimeClock::note_limit(pcsim::Clocks limit) {
    std::lock_guard lock(limit_mutex_);
    foreground_limit_ = limit;
}

void RealTimeClock::let_go_at_limit() {
    {
        std::lock_guard lock(limit_mutex_);
        if (!held_at_limit_) return;
        held_at_limit_ = false;
    }
    limit_seen_.notify_all();
}

void RealTimeClock::hold_at_limit(pcsim::Clocks reached) {
    std::unique_lock lock(limit_mutex_);
    if (foreground_limit_ != reached) return;
    held_at_limit_ = true;
    limit_seen_.wait_for(lock, longest_hold_at_limit,
                         [&] { return !held_at_limit_ || stopping_.load(); });
    held_at_limit_ = false;
    // Unless the foreground has set its next limit meanwhile.
    if (foreground_limit_ == reached) foreground_limit_ = no_limit;
}

void RealTimeClock::make_sound(const std::function<std::size_t()>& samples_wanted) {
    if (batches_failed_.load()) return;
    try {
        make_sound_while_wanted(samples_wanted);
    } catch (...) {
        note_batch_failure();
    }
}

pcsim::Clocks RealTimeClock::batch_end_from(pcsim::Clocks from) {
    const pcsim::Clocks end = from + next_batch_clocks();
    // A device's batches end where it asks: cut shorter, they would only cost more of them.
    if (output_.paces()) return end;
    std::lock_guard lock(limit_mutex_);
    const pcsim::Clocks limit = foreground_limit_;
    return limit > from && limit < end ? limit : end;
}

pcsim::Clocks RealTimeClock::requested_batch_end(std::size_t missing) {
    const pcsim::Clocks full = target_ + next_batch_clocks();
    const pcsim::Clocks enough = clocks_for_samples(samples_before(target_) + missing);
    return std::min(full, enough);
}

void RealTimeClock::make_sound_while_wanted(const std::function<std::size_t()>& samples_wanted) {
    announcements_.wait_for_first_foreground_wait(first_sound_wait);
    pcsim::Clocks reached = 0;
    {
        std::lock_guard lock(driving_mutex_);
        std::size_t missing = samples_wanted();
        const bool wanted = missing > 0 && !stopping_.load();
        const HandOverActions actions =
            hand_over(wanted ? HandOverEvent::device_asks : HandOverEvent::device_asks_for_nothing);
        if (!has(actions, HandOverActions::run_on_device)) return;
        // The device's thread now delivers the ticks: give it the clock thread's scheduling.
        if (has(actions, HandOverActions::raise_device_thread)) realtime::raise_thread_priority();
        for (; missing > 0; missing = samples_wanted()) {
            // Ticks that must wait for their moments to pass cannot run on the device's
            // request: the clock's own thread takes the batches back.
            if (reads_live_line()) {
                hand_over(HandOverEvent::device_meets_live_line);
                break;
            }
            target_ = requested_batch_end(missing);
            tie_quiet_source_to_now();
            machine_.advance_to(target_);
            finish_batch(target_);
        }
        reached = target_;
    }
    announcements_.announce(reached);
}

HandOverActions RealTimeClock::hand_over(HandOverEvent event) {
    const HandOverStep step = hand_over_step(hand_over_, event);
    hand_over_ = step.next;
    if (has(step.actions, HandOverActions::wake_clock)) hand_over_moved_.notify_all();
    return step.actions;
}

void RealTimeClock::watch_device(std::unique_lock<std::mutex>& lock) {
    hand_over(HandOverEvent::watch_begins);
    // Wakes only at the bound, not at each request: the watch must cost next to nothing.
    hand_over_moved_.wait_for(lock, device_silence_bound,
                              [&] { return stopping_.load() || !device_runs_batches(hand_over_); });
    if (!stopping_.load()) hand_over(HandOverEvent::watch_bound_passes);
}

void RealTimeClock::hand_to_device_if_it_asks() {
    // The line is looked at only where it decides: looking holds the foreground off.
    const bool asked = hand_over_ == HandOverState::clock_runs_device_asked;
    hand_over(asked && reads_live_line() ? HandOverEvent::clock_looks_at_live_line
                                         : HandOverEvent::clock_looks);
}

void RealTimeClock::input_changed() {
    {
        std::lock_guard lock(quiet_mutex_);
        ++input_changes_;
    }
    quiet_over_.notify_all();
}

void RealTimeClock::tie_quiet_source_to_now() {
    if (quiet_source_ != nullptr)
        quiet_source_->real_time_tied(machine_.now(), monotonic_ns(WallClock::now()));
}

bool RealTimeClock::may_run_quiet_batch() {
    bool may = quiet_source_ != nullptr;
    if (may) {
        std::lock_guard driving(driving_mutex_);
        {
            // A foreground that waits for a model time still to come is due then.
            std::lock_guard limit(limit_mutex_);
            may = foreground_limit_ == no_limit || foreground_limit_ <= target_;
        }
        may = may && !device_runs_batches(hand_over_) && output_.at_rest();
        if (may) {
            auto hold = machine_.cpu().hold_off_foreground();
            may = machine_.timer().divisor() == pcsim::Pit::standard_divisor;
        }
    }
    if (!may) quiet_tie_.reset();
    return may;
}

RealTimeClock::WallClock::time_point RealTimeClock::quiet_wall_time_of(
    pcsim::Clocks model_time) const {
    const pcsim::Clocks since = model_time - quiet_tie_->model_time;
    return quiet_tie_->wall + std::chrono::nanoseconds(pcsim::nanoseconds_from_clocks(since));
}

pcsim::Clocks RealTimeClock::quiet_model_time_of(WallClock::time_point wall) const {
    if (wall <= quiet_tie_->wall) return quiet_tie_->model_time;
    return quiet_tie_->model_time +
           clocks_from_nanoseconds(monotonic_ns(wall) - monotonic_ns(quiet_tie_->wall));
}

bool RealTimeClock::run_quiet_batch() {
    pcsim::Clocks from = 0;
    {
        std::lock_guard lock(driving_mutex_);
        from = target_;
        // The model has just reached `from` in step with the output: that is now.
        if (!quiet_tie_) quiet_tie_ = QuietTie{from, WallClock::now()};
        // Told again at each quiet batch, since an ordinary batch in between tied it to its own
        // start.
        quiet_source_->real_time_tied(quiet_tie_->model_time, monotonic_ns(quiet_tie_->wall));
    }
    const pcsim::Clocks planned_end = from + quiet_batch_clocks_;
    bool changed = false;
    {
        std::unique_lock lock(quiet_mutex_);
        quiet_over_.wait_until(lock, quiet_wall_time_of(planned_end), [&] {
            return stopping_.load() || input_changes_ != input_changes_seen_;
        });
        changed = input_changes_ != input_changes_seen_;
        input_changes_seen_ = input_changes_;
    }
    // Cut short by a change or by the stop, the batch still brings the model to the present:
    // the sound that ends at the stop lasts as long as the program ran.
    const bool cut_short = changed || stopping_.load();
    const pcsim::Clocks end =
        cut_short ? std::clamp(quiet_model_time_of(WallClock::now()), from, planned_end)
                  : planned_end;
    if (end > from) {
        {
            std::lock_guard lock(driving_mutex_);
            target_ = end;
            machine_.advance_to(end);
            finish_batch(end);
        }
        announcements_.announce(end);
    }
    return !changed;
}

void RealTimeClock::run_own_batches() {
    if (may_run_quiet_batch() && run_quiet_batch()) return;
    // An output that does not pace runs each batch once its time has passed on the wall
    // clock: the model never runs ahead of real time, which a live capture could not follow,
    // however long the batches.
    const bool after_its_time = !output_.paces() && !reads_live_line();
    pcsim::Clocks target = 0;
    bool behind = false;
    {
        std::unique_lock lock(driving_mutex_);
        const pcsim::Clocks from = target_;
        if (after_its_time) {
            lock.unlock();
            wait_until_wall(wall_time_of(batch_end_from(from)));
            lock.lock();
        }
        // A limit the foreground set meanwhile still cuts the batch.
        target_ = batch_end_from(from);
        target = target_;
        behind = run_batch(target);
    }
    // A device that is owed sound gets the next batch at once; the foreground hears of the
    // whole burst once, when it is done.
    if (output_.paces() && !behind && output_.wants_more()) return;
    announcements_.announce(target);
    if (!output_.paces()) hold_at_limit(target);
    if (output_.paces()) {
        output_.wait_until_wanted();
    } else if (!behind && !after_its_time) {
        // A batch behind real time, or run once its time had passed, has waited already.
        wait_until_wall(wall_time_of(target));
    }
}

void RealTimeClock::run() {
    realtime::raise_thread_priority();
    try {
        run_batches();
    } catch (...) {
        note_batch_failure();
    }
}

void RealTimeClock::note_batch_failure() {
    {
        std::lock_guard lock(failure_mutex_);
        if (!batch_failure_) batch_failure_ = std::current_exception();
    }
    batches_failed_.store(true);
    // No batch comes any more: a foreground waiting for one hears of the failure instead.
    announcements_.end_waits();
    if (failure_signal_.valid()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(failure_signal_.get(), &one, sizeof one);
    }
}

void RealTimeClock::rethrow_batch_failure() {
    if (!batches_failed_.load()) return;
    std::exception_ptr failure;
    {
        std::lock_guard lock(failure_mutex_);
        failure = batch_failure_;
    }
    std::rethrow_exception(failure);
}

void RealTimeClock::run_batches() {
    for (;;) {
        if (batches_failed_.load()) return;
        {
            std::unique_lock lock(driving_mutex_);
            if (stopping_.load()) break;
            hand_to_device_if_it_asks();
            if (device_runs_batches(hand_over_)) {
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
    announcements_.announce(end);
}

void RealTimeClock::idle_until(pcsim::Clocks limit) {
    idle_after(announcements_.count(), limit);
}

std::uint64_t RealTimeClock::changes() {
    return announcements_.count();
}

void RealTimeClock::idle_after(std::uint64_t seen, pcsim::Clocks limit) {
    rethrow_batch_failure();
    if (limit <= machine_.now()) return;
    // Where nobody hears the output a batch ends at the limit, so the batch that reaches it
    // is announced at its moment and the foreground wakes for nothing else.
    if (limit != no_limit) note_limit(limit);
    announcements_.wait_after(seen, std::nullopt);
    rethrow_batch_failure();
}

std::uint64_t RealTimeClock::batches_seen() {
    return announcements_.count();
}

void RealTimeClock::rest_until(pcsim::Clocks until, int max_ms, int input) {
    rethrow_batch_failure();
    let_go_at_limit();
    announcements_.rest_until(until, std::chrono::milliseconds(max_ms), input);
    rethrow_batch_failure();
}

void RealTimeClock::wait_for_batch_after(std::uint64_t seen, int max_ms) {
    rethrow_batch_failure();
    let_go_at_limit();
    announcements_.foreground_waits();
    announcements_.wait_after(seen, std::chrono::milliseconds(max_ms));
    rethrow_batch_failure();
}

}  // namespace host
