// A device's pull of the sound: made on request, or from the playout queue.
#include "host/sound/pulled_sink.h"

#include "host/sound/sample_timing.h"

namespace host {

std::chrono::microseconds duration_of_samples(std::size_t samples) {
    return std::chrono::microseconds(samples * 1'000'000 / output_rate_hz);
}

void PulledSink::fill(std::span<std::int16_t> out) {
    queue_.wait_for_first_sound();
    {
        std::lock_guard lock(maker_mutex_);
        if (maker_ != nullptr) {
            maker_->make_sound([&] {
                const std::size_t queued = queue_.queued();
                return queued < out.size() ? out.size() - queued : 0;
            });
        }
    }
    queue_.take(out);
}

bool PulledSink::make_sound_on_request(SoundMaker* maker) {
    {
        std::lock_guard lock(maker_mutex_);
        maker_ = maker;
    }
    if (maker != nullptr) queue_.stop_waiting();
    return true;
}

bool PulledSink::write(std::span<const std::int16_t> pcm) {
    if (stalled_ && queue_.takes() != takes_at_stall_) stalled_ = false;
    // Once for each resumption.
    const bool resuming = device_resuming();
    if (resuming && !resuming_seen_) {
        stalled_ = false;
        queue_.skip_quiet_start();
    }
    resuming_seen_ = resuming;
    if (stalled_) {
        unplayed_ += pcm.size();
    } else {
        queue_.push(pcm);
    }
    return true;
}

bool PulledSink::wants_more() const {
    return !stalled_ && queue_.wants_more();
}

void PulledSink::wait_until_wanted() {
    const bool starting = queue_.takes() < patience_.requests_to_start || device_resuming();
    const auto patience = starting ? patience_.starting : patience_.running;
    if (!stalled_ && queue_.wait_until_wanted(patience)) return;
    if (!stalled_) {
        stalled_ = true;
        takes_at_stall_ = queue_.takes();
    }
    // The sound written passes by in real time, unless the device asks again meanwhile.
    queue_.wait_for_take(duration_of_samples(unplayed_));
    unplayed_ = 0;
}

bool PulledSink::drain_to_device(std::chrono::microseconds device_holds) {
    // A device still waiting for the first fill takes what there is.
    queue_.stop_waiting();
    if (stalled_) return false;
    constexpr unsigned further_takes = 2;
    const auto bound =
        duration_of_samples(PlayoutQueue::capacity) + device_holds + patience_.running;
    return queue_.drain(further_takes,
                        std::chrono::duration_cast<std::chrono::milliseconds>(bound));
}

}  // namespace host
