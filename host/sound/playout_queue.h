// The sound on its way to the device: a ring that the device's callback takes from and the
// clock thread fills. The writer is paced by what the device has taken: it is owed more while
// less than the lead is queued, so the model stays a short lead ahead of the play position.
// A callback that finds too little plays silence for the rest (a gap) and lengthens the lead,
// so that a loaded machine trades latency for continuity; so does a writer that answers a
// request so late that a little later would have been a gap (a near miss).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace host {

class PlayoutQueue {
  public:
    // Samples the ring holds: the longest lead, the longest batch and a device buffer fit.
    static constexpr std::size_t capacity = 8'192;

    // How much the writer keeps queued ahead of the device, in samples: `initial` at first,
    // `growth` more after each gap or near miss, never more than `longest`. A writer that
    // answers a request `late` or later, with sound the device needs at its next one, has
    // nearly missed it.
    struct Lead {
        std::size_t initial;
        std::size_t growth;
        std::size_t longest;
        std::chrono::microseconds late;
    };

    static constexpr std::chrono::milliseconds first_fill_wait{100};

    explicit PlayoutQueue(Lead lead);

    // The writer's side. Samples beyond the ring's room are dropped (the lead keeps them far
    // from it while the device takes sound).
    void push(std::span<const std::int16_t> pcm);
    // True while less than the lead is queued: the device is owed sound now.
    bool wants_more() const;
    // Waits until the device is owed sound; false when `patience` passed and the device took
    // nothing meanwhile (it stopped asking).
    bool wait_until_wanted(std::chrono::milliseconds patience);
    // Waits until the device takes sound, at most `longest`; false when it did not.
    bool wait_for_take(std::chrono::microseconds longest);
    // The sound ends with what is queued: from here on a short take is its end, not a gap.
    void begin_drain();
    // begin_drain(), then waits until everything queued has been taken and the device has
    // asked `further_takes` times more (so the last samples have gone down to it), at most
    // `bound`.
    bool drain(unsigned further_takes, std::chrono::milliseconds bound);

    // The device's side: fills `out` from the ring, silence where it runs short. The very
    // first request waits (see wait_for_first_sound()).
    void take(std::span<std::int16_t> out);
    // Before the device's very first request: waits, at most `first_fill_wait`, for the queue's
    // first fill, so that the stream starts with the program's sound instead of a buffer of
    // silence before it. Returns at once for every later request.
    void wait_for_first_sound();
    // Ends that first wait now and for good (the device is closing, or its sound is made on
    // request from now on).
    void stop_waiting();
    // For a device that starts again after a pause: its next take begins at the first sample
    // louder than `quiet_level`, the quiet ones queued before it dropped (they would only
    // delay the sound that ended the pause), and counts as no gap.
    void skip_quiet_start();
    static constexpr std::int16_t quiet_level = 64;
    // The samples queued now.
    std::size_t queued() const;

    // Counts the device's requests so far.
    std::uint64_t takes() const;
    // Requests that found too little queued (after the first fill, before draining).
    std::uint64_t gaps() const;
    // Requests answered late.
    std::uint64_t near_misses() const;
    std::size_t lead() const;

  private:
    std::size_t copy_out(std::span<std::int16_t> out);
    void drop_quiet_start();
    void lengthen_lead();
    void check_answer_time();

    const Lead limits_;
    mutable std::mutex mutex_;
    std::condition_variable taken_;
    std::condition_variable filled_;
    // All below guarded by mutex_.
    std::vector<std::int16_t> ring_ = std::vector<std::int16_t>(capacity);
    std::size_t read_ = 0;
    std::size_t queued_ = 0;
    std::size_t lead_;
    // The queue has once held a whole lead: from then on a short take is a gap.
    bool primed_ = false;
    bool draining_ = false;
    bool stop_waiting_ = false;
    bool skip_quiet_ = false;
    std::uint64_t takes_ = 0;
    std::uint64_t gaps_ = 0;
    std::uint64_t near_misses_ = 0;
    // When the device last asked, and whether the writer has answered since.
    std::chrono::steady_clock::time_point last_take_{};
    std::size_t last_take_size_ = 0;
    bool answered_ = true;
};

}  // namespace host
