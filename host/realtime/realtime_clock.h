// The real-time clock: moves the machine's model time in step with the sound device (or the wall
// clock when nothing paces it), delivering the timer interrupts at the rate the program set and
// handing the speaker's sound to the host after each short batch. A sound device that asks from
// a thread of its own has the batches run there, on its request; the clock's own thread then only
// watches, and takes over while the device stops asking or the ticks must wait for their moments
// to pass (a live serial line is read).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/unique_fd.h"
#include "host/realtime/batch_announcements.h"
#include "host/realtime/hand_over.h"
#include "host/realtime/thread_priority.h"
#include "host/sound/sound_maker.h"
#include "pcsim/clock.h"
#include "pcsim/host_links.h"
#include "pcsim/types.h"

namespace pcsim {
class Machine;
}

namespace host {

// Where each batch of model time goes once its interrupts have run: normally the speaker
// renderer and the sound sink.
class BatchOutput {
  public:
    virtual ~BatchOutput() = default;
    // Model time has reached `until`; called on the clock thread with the foreground held off.
    virtual void render_until(pcsim::Clocks until) = 0;
    // Passes the rendered sound on without waiting. Called without the lock.
    virtual void flush() = 0;
    // True when a sound device sets the pace: the clock then waits in wait_until_wanted()
    // instead of keeping time by the wall clock.
    virtual bool paces() const = 0;
    // A pacing output: true while the device is owed sound now, so the next batch runs at
    // once.
    virtual bool wants_more() { return false; }
    // A pacing output: waits until the device is owed sound.
    virtual void wait_until_wanted() {}
    // Lets the device's own thread run the batches through `maker` when it asks for sound (null:
    // no longer). False when the output has no such device.
    virtual bool make_sound_on_request(SoundMaker* /*maker*/) { return false; }
    // True while the batches may be late and long: nothing is heard or held that waits on them.
    // Called on the thread that runs the batches, as render_until() is.
    virtual bool at_rest() { return !paces(); }
};

class RealTimeClock final : public pcsim::Clock,
                            public SoundMaker,
                            private pcsim::InputChangeListener {
  public:
    // One batch of model time while a driver's fast clock runs (66 sample ticks): short enough
    // that a foreground waiting for the next sample bytes sees them promptly and the sound
    // device's queue stays fed, long enough that the thread's wake-ups cost little (each one
    // is a context switch, which dominates an idle editor's CPU use).
    static constexpr pcsim::Clocks batch_clocks = pcsim::timer_input_hz / 250;
    // At the standard 18.2 ticks a second nothing waits on single ticks: longer batches let
    // an idle program cost next to nothing.
    static constexpr pcsim::Clocks idle_batch_clocks = pcsim::timer_input_hz / 100;
    // Sound that nobody hears (an output that does not pace: nowhere, a file) needs no short
    // batches: at this length the clock's thread and a foreground that follows the batches
    // wake 50 times a second each, and a live counter still moves smoothly.
    static constexpr pcsim::Clocks unheard_batch_clocks = pcsim::timer_input_hz / 50;

    RealTimeClock(pcsim::Machine& machine, BatchOutput& output);
    ~RealTimeClock() override;
    RealTimeClock(const RealTimeClock&) = delete;
    RealTimeClock& operator=(const RealTimeClock&) = delete;

    // A device that has not asked for sound this long has stopped (unplugged, suspended): the
    // clock's own thread then runs the batches until it asks again.
    static constexpr std::chrono::milliseconds device_silence_bound{250};
    // The device's first request waits at most this long for the program to have set its
    // sound going (until it first waits), so that the stream starts with that sound instead
    // of a buffer of silence before it.
    static constexpr std::chrono::milliseconds first_sound_wait{100};

    // Starts the thread and makes this the machine's clock. When the system cannot start the
    // thread, throws std::system_error ("cannot start the clock thread: ...") with the machine
    // left on its manual clock, for the program's top level to report.
    void start();
    // Stops the thread after a last batch up to the present model time; the machine falls
    // back to its manual clock.
    void stop();

    // Batches at the standard rate of `clocks` instead: a resident program that only looks at
    // its keys on each system tick needs no more than one batch per tick, and every wake-up
    // saved is most of its idle cost. Call before start().
    void set_idle_batch_clocks(pcsim::Clocks clocks) { idle_batch_ = clocks; }
    // The longest quiet batch, for set_quiet_batch_clocks(): the model's time of day moves at
    // least once a second, and the batch that catches up stays small.
    static constexpr pcsim::Clocks longest_quiet_batch_clocks = pcsim::timer_input_hz;
    // Quiet batches, for a resident program whose foreground waits on nothing: while the timer
    // runs at the standard rate, the output is at rest, no wait of the foreground is due and the
    // left Shift source tells of its changes, the thread sleeps until `clocks` of model time
    // have passed or the key changes, whichever comes first, and then runs the ticks up to then,
    // each answered for its moment. The tick after a change runs in an ordinary batch, as soon
    // as it would without quiet batches. 0 (the default): none. Call before start().
    void set_quiet_batch_clocks(pcsim::Clocks clocks) { quiet_batch_clocks_ = clocks; }

    void idle_until(pcsim::Clocks limit) override;
    bool real_time() const override { return true; }
    // The changes are the announced bursts of batches.
    std::uint64_t changes() override;
    void idle_after(std::uint64_t seen, pcsim::Clocks limit) override;
    // The bursts of batches announced so far, and a wait of at most `max_ms` for one after
    // `seen`.
    std::uint64_t batches_seen();
    void wait_for_batch_after(std::uint64_t seen, int max_ms);
    void rest_until(pcsim::Clocks until, int max_ms, int input) override;
    // Ends the foreground's rest under way now (for a console without a descriptor to watch).
    void end_rest() { announcements_.end_rest(); }
    void foreground_waits() override;
    void foreground_waits_until(pcsim::Clocks limit) override;
    // Readable once the batches failed.
    int wake_descriptor() override { return failure_signal_.get(); }

    // On the device's thread: runs batches until `samples_wanted()` is 0, the last one cut to
    // the sound still wanted, unless the clock's own thread runs them for now.
    void make_sound(const std::function<std::size_t()>& samples_wanted) override;

  private:
    using WallClock = std::chrono::steady_clock;

    void run();
    void run_batches();
    void make_sound_while_wanted(const std::function<std::size_t()>& samples_wanted);
    // The next batch's end on the device's request: a batch on, or sooner where that makes
    // the `missing` samples.
    pcsim::Clocks requested_batch_end(std::size_t missing);
    // A batch that failed (out of memory in a digitizer, the synthesis, a sink) on the clock's
    // or the device's thread, where nothing can report it, stops the batches and is thrown
    // again on the foreground at its next wait, which ends the program as its top level says.
    void note_batch_failure();
    void rethrow_batch_failure();
    // Undoes what start() did to the machine and the output, once the thread is gone.
    void let_go_of_machine();
    // One pass of the clock thread's own batches, when the device does not run them.
    void run_own_batches();
    // Moves the hand-over on by `event`, wakes the clock's thread where the step says so, and
    // returns the step's actions for the caller to carry out. Called with driving_mutex_ held.
    HandOverActions hand_over(HandOverEvent event);
    // While the device runs the batches: waits until it stops asking, gives them back, or the
    // clock stops. Called with driving_mutex_ held.
    void watch_device(std::unique_lock<std::mutex>& lock);
    // Gives the batches to the device when it asks and the ticks need no wall-time pacing.
    // Called with driving_mutex_ held.
    void hand_to_device_if_it_asks();
    // Returns true when the batch ran behind real time, for a live line.
    bool run_batch(pcsim::Clocks target);
    // Renders the sound to `target` and passes it on.
    void finish_batch(pcsim::Clocks target);
    // While the fast clock runs: whether a port's source reads a live line, whose ticks then
    // run behind real time.
    bool reads_live_line();
    void catch_up_sources(WallClock::time_point moments_end);
    pcsim::Clocks next_batch_clocks();
    // The end of a batch of the clock's own that starts at `from`: a batch on, or, where
    // nobody hears the output, the model time a waiting foreground looks for if that comes
    // sooner.
    pcsim::Clocks batch_end_from(pcsim::Clocks from);
    WallClock::time_point wall_time_of(pcsim::Clocks model_time) const;
    // Tells the digitizers how model time maps onto the wall clock from the start on.
    void tie_sources_to_real_time();
    // The left Shift source has told of a change (on its own thread).
    void input_changed() override;
    // An ordinary batch starts: it runs ahead of its moments, or a batch's length at most after
    // them, and its ticks get the left Shift as it is when they run, as they would without
    // quiet batches, however long a sound device made the model wait before. Called with the
    // batches' lock held.
    void tie_quiet_source_to_now();
    // Whether the next batch may be quiet; forgets the quiet batches' tie to the wall clock when
    // not.
    bool may_run_quiet_batch();
    // Sleeps and runs the ticks whose moments passed meanwhile. False when the key changed:
    // the tick due after the change is then to run in an ordinary batch.
    bool run_quiet_batch();
    // Model time and the wall clock, by the tie of the quiet batches under way.
    WallClock::time_point quiet_wall_time_of(pcsim::Clocks model_time) const;
    pcsim::Clocks quiet_model_time_of(WallClock::time_point wall) const;
    void wait_until_wall(WallClock::time_point when) const;

    pcsim::Machine& machine_;
    BatchOutput& output_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    WallClock::time_point start_wall_;
    pcsim::Clocks start_model_ = 0;
    pcsim::Clocks idle_batch_ = idle_batch_clocks;
    pcsim::Clocks quiet_batch_clocks_ = 0;
    // The left Shift source that tells of its changes while the clock runs quiet batches; null
    // when it runs none.
    pcsim::ShiftKeySource* quiet_source_ = nullptr;
    // The clock's thread's only: where the quiet batches under way tied model time to the wall
    // clock (set as the first begins, since a sound device may have made the model wait
    // before), and the source's changes that a quiet batch has seen.
    struct QuietTie {
        pcsim::Clocks model_time;
        WallClock::time_point wall;
    };
    std::optional<QuietTie> quiet_tie_;
    std::uint64_t input_changes_seen_ = 0;
    std::mutex quiet_mutex_;
    std::condition_variable quiet_over_;
    std::uint64_t input_changes_ = 0;  // guarded by quiet_mutex_
    // Set by start(): the output's device can run the batches.
    bool device_can_make_sound_ = false;

    // One thread runs batches at a time: the clock's own or the device's.
    std::mutex driving_mutex_;
    std::mutex failure_mutex_;
    std::exception_ptr batch_failure_;  // under failure_mutex_
    std::atomic<bool> batches_failed_{false};
    // An eventfd written once the batches failed, so that a wait for a key ends as well.
    const base::UniqueFd failure_signal_;
    // Wakes the clock's watch of the device: the batches are back, or the clock stops.
    std::condition_variable hand_over_moved_;
    // Both guarded by driving_mutex_: the model time the batches have reached, and who runs
    // them (with whether the device has asked since the clock's thread last looked).
    pcsim::Clocks target_ = 0;
    HandOverState hand_over_ = HandOverState::no_device;

    // What the foreground hears of the batches: once a burst of them is done.
    BatchAnnouncements announcements_;
    // A foreground that waited with a limit acts at that very model time: where nobody hears
    // the output, the batches stand still there until the foreground has looked (when it
    // next waits), so that a batch that comes late cannot carry model time past the limit
    // before it does; never longer than this, so that the model does not stop.
    static constexpr std::chrono::milliseconds longest_hold_at_limit{100};
    void hold_at_limit(pcsim::Clocks reached);
    void let_go_at_limit();
    void note_limit(pcsim::Clocks limit);
    std::mutex limit_mutex_;
    std::condition_variable limit_seen_;
    // Guarded by limit_mutex_: the model time at which the foreground's latest wait with a
    // limit ends, and whether the batches stand still there.
    pcsim::Clocks foreground_limit_ = no_limit;
    bool held_at_limit_ = false;
};

}  // namespace host
