// The timed changes of the left Shift key.
#include "host/shift/shift_key_timeline.h"

#include <algorithm>
#include <chrono>

namespace host {

ShiftKeyTimeline::ShiftKeyTimeline(bool down_now) : down_before_(down_now) {}

std::uint64_t ShiftKeyTimeline::monotonic_now_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void ShiftKeyTimeline::changed(bool down) {
    changed(down, monotonic_now_ns());
}

void ShiftKeyTimeline::changed(bool down, std::uint64_t monotonic_ns) {
    {
        std::lock_guard lock(mutex_);
        const bool last = changes_.empty() ? down_before_ : changes_.back().down;
        // A repeated state adds no entry and does not reach the listener either.
        if (down == last) return;
        // A change never comes before the last one, whatever the caller's clock said.
        if (!changes_.empty()) monotonic_ns = std::max(monotonic_ns, changes_.back().monotonic_ns);
        changes_.push_back({monotonic_ns, down});
        // The dropped change's state moves into down_before_, so that times before the first
        // change still kept get the state it left.
        if (changes_.size() > kept_changes) {
            down_before_ = changes_.front().down;
            changes_.pop_front();
        }
    }
    // mutex_ is released by now, so the listener may ask for the key's state from within its call.
    // It must not call tell_changes() there, as listener_mutex_ is still held.
    std::lock_guard lock(listener_mutex_);
    if (listener_ != nullptr) listener_->input_changed();
}

bool ShiftKeyTimeline::down_now() {
    std::lock_guard lock(mutex_);
    return changes_.empty() ? down_before_ : changes_.back().down;
}

// The caller holds mutex_. The search needs the changes in time order and takes the last one at or
// before the given time: with down at 100 and up at 200, 150 finds the change at 200 and steps
// back to "down", 100 itself is already "down", and 99 gives down_before_.
bool ShiftKeyTimeline::down_at_ns(std::uint64_t monotonic_ns) const {
    const auto after = std::upper_bound(
        changes_.begin(), changes_.end(), monotonic_ns,
        [](std::uint64_t ns, const Change& change) { return ns < change.monotonic_ns; });
    return after == changes_.begin() ? down_before_ : std::prev(after)->down;
}

bool ShiftKeyTimeline::down_at(pcsim::Clocks when) {
    std::lock_guard lock(mutex_);
    if (!tie_) return changes_.empty() ? down_before_ : changes_.back().down;
    // A tick before the tie (the tie moved on meanwhile) counts from it: the model cannot know
    // better.
    const pcsim::Clocks since = when > tie_->model_time ? when - tie_->model_time : 0;
    // With a tie at 5000 ns and a tick 300 ns of model time after it, the key is looked up at 5300
    // ns.
    return down_at_ns(tie_->monotonic_ns + pcsim::nanoseconds_from_clocks(since));
}

void ShiftKeyTimeline::real_time_tied(pcsim::Clocks model_time, std::uint64_t monotonic_ns) {
    std::lock_guard lock(mutex_);
    tie_ = Tie{model_time, monotonic_ns};
}

void ShiftKeyTimeline::tell_changes(pcsim::InputChangeListener* listener) {
    std::lock_guard lock(listener_mutex_);
    listener_ = listener;
}

}  // namespace host
