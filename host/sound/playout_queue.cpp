// The device's queue and its lead.
#include "host/sound/playout_queue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace host {

// A ring of samples carries sound from push() to the device's take(), under one mutex. The queue
// is primed once it first holds its lead. After that, a take that finds too little or a push that
// answers too late lengthens the lead, and nothing here shortens it. Each take raises takes_ and
// signals taken_, which the waiting methods watch, while filled_ holds back only the first take.
PlayoutQueue::PlayoutQueue(Lead lead)
    : limits_(lead), lead_(std::min(lead.initial, lead.longest)) {}

void PlayoutQueue::check_answer_time() {
    if (answered_) return;
    answered_ = true;
    // Only an answer the device needs at its next request counts: a queue that still holds
    // a request's worth could have waited.
    if (!primed_ || draining_ || queued_ >= last_take_size_) return;
    if (std::chrono::steady_clock::now() - last_take_ < limits_.late) return;
    ++near_misses_;
    lengthen_lead();
}

void PlayoutQueue::push(std::span<const std::int16_t> pcm) {
    std::lock_guard lock(mutex_);
    // This must come before the copy, since it compares what the last take left over with the size
    // of that take.
    check_answer_time();
    std::size_t pushed = 0;
    while (pushed < pcm.size() && queued_ < capacity) {
        const std::size_t write_at = (read_ + queued_) % capacity;
        // A run stops at the end of the ring: with room for all, 256 samples written from 100
        // before the end go as 100, then 156 at index 0.
        const std::size_t run =
            std::min({pcm.size() - pushed, capacity - queued_, capacity - write_at});
        std::memcpy(ring_.data() + write_at, pcm.data() + pushed, run * sizeof(std::int16_t));
        pushed += run;
        queued_ += run;
    }
    if (primed_ || queued_ < lead_) return;
    primed_ = true;
    filled_.notify_all();
}

bool PlayoutQueue::wants_more() const {
    std::lock_guard lock(mutex_);
    return queued_ < lead_;
}

bool PlayoutQueue::wait_until_wanted(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queued_ < lead_) return true;
        // Counting takes rather than wake-ups ignores spurious ones, and the patience starts
        // afresh after each take.
        const std::uint64_t seen = takes_;
        if (!taken_.wait_for(lock, patience, [&] { return takes_ != seen; })) return false;
    }
}

bool PlayoutQueue::wait_for_take(std::chrono::microseconds longest) {
    std::unique_lock lock(mutex_);
    const std::uint64_t seen = takes_;
    return taken_.wait_for(lock, longest, [&] { return takes_ != seen; });
}

void PlayoutQueue::begin_drain() {
    std::lock_guard lock(mutex_);
    draining_ = true;
}

bool PlayoutQueue::drain(unsigned further_takes, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(mutex_);
    // From here on a short take is the expected end of the sound and not a gap.
    draining_ = true;
    if (!taken_.wait_until(lock, deadline, [&] { return queued_ == 0; })) return false;
    // With takes_ at 50 here and further_takes 2, the wait ends at 52, still within the one
    // deadline.
    const std::uint64_t emptied_at = takes_;
    return taken_.wait_until(lock, deadline, [&] { return takes_ >= emptied_at + further_takes; });
}

std::size_t PlayoutQueue::copy_out(std::span<std::int16_t> out) {
    std::size_t copied = 0;
    while (copied < out.size() && queued_ > 0) {
        const std::size_t run = std::min({out.size() - copied, queued_, capacity - read_});
        std::memcpy(out.data() + copied, ring_.data() + read_, run * sizeof(std::int16_t));
        copied += run;
        queued_ -= run;
        read_ = (read_ + run) % capacity;
    }
    return copied;
}

void PlayoutQueue::drop_quiet_start() {
    skip_quiet_ = false;
    // The sample is widened to int before std::abs, so -32768 does not overflow.
    while (queued_ > 0 && std::abs(ring_[read_]) <= quiet_level) {
        read_ = (read_ + 1) % capacity;
        --queued_;
    }
}

void PlayoutQueue::skip_quiet_start() {
    std::lock_guard lock(mutex_);
    skip_quiet_ = true;
}

void PlayoutQueue::lengthen_lead() {
    // With growth 480 and longest 4800, a lead of 1280 becomes 1760, then 2240, and stays at 4800
    // from the eighth call.
    lead_ = std::min(lead_ + limits_.growth, limits_.longest);
}

void PlayoutQueue::wait_for_first_sound() {
    std::unique_lock lock(mutex_);
    if (takes_ != 0) return;
    filled_.wait_for(lock, first_fill_wait, [&] { return primed_ || stop_waiting_; });
}

void PlayoutQueue::take(std::span<std::int16_t> out) {
    wait_for_first_sound();
    std::size_t copied = 0;
    {
        std::unique_lock lock(mutex_);
        const bool skipping = skip_quiet_;
        if (skipping) drop_quiet_start();
        copied = copy_out(out);
        // Samples just dropped as quiet can explain a shortage, so a skipping take never counts as
        // a gap.
        if (copied < out.size() && primed_ && !draining_ && !skipping) {
            ++gaps_;
            lengthen_lead();
        }
        ++takes_;
        last_take_ = std::chrono::steady_clock::now();
        last_take_size_ = out.size();
        answered_ = false;
    }
    // What is missing plays as silence, where the speaker's sound rests once the line is still.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(copied), out.end(), std::int16_t{0});
    taken_.notify_all();
}

void PlayoutQueue::stop_waiting() {
    {
        std::lock_guard lock(mutex_);
        // Setting the flag under the mutex keeps a waiter from missing the wake-up between its
        // test and its sleep.
        stop_waiting_ = true;
    }
    filled_.notify_all();
}

std::uint64_t PlayoutQueue::takes() const {
    std::lock_guard lock(mutex_);
    return takes_;
}

std::uint64_t PlayoutQueue::gaps() const {
    std::lock_guard lock(mutex_);
    return gaps_;
}

std::uint64_t PlayoutQueue::near_misses() const {
    std::lock_guard lock(mutex_);
    return near_misses_;
}

std::size_t PlayoutQueue::queued() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

std::size_t PlayoutQueue::lead() const {
    std::lock_guard lock(mutex_);
    return lead_;
}

}  // namespace host
