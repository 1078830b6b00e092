// Holding the sound device only while something plays.
#include "host/resident/on_demand_sound.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "pcsim/machine.h"

namespace host {

OnDemandSoundOutput::OnDemandSoundOutput(pcsim::Machine& machine, SpeakerRenderer& renderer,
                                         std::unique_ptr<AudioSink> first, SinkOpener open_sink)
    : machine_(machine),
      renderer_(renderer),
      sink_(std::move(first)),
      open_sink_(std::move(open_sink)),
      last_played_(machine.now()),
      rendered_(machine.now()) {
    keep_wall_time_from_now();
}

void OnDemandSoundOutput::render_until(pcsim::Clocks until) {
    renderer_.render_until(until, pcm_);
    rendered_ = until;
    // Called with the foreground held off, so the timer can be read here. A driver's fast
    // clock means something plays.
    if (machine_.timer().divisor() != pcsim::Pit::standard_divisor) last_played_ = until;
    wanted_ = until - last_played_ < linger_clocks;
}

bool OnDemandSoundOutput::pcm_is_silent() const {
    return std::all_of(pcm_.begin(), pcm_.end(),
                       [](std::int16_t sample) { return std::abs(sample) < silence_level; });
}

void OnDemandSoundOutput::keep_wall_time_from_now() {
    anchor_wall_ = WallClock::now();
    anchor_model_ = rendered_;
}

void OnDemandSoundOutput::flush() {
    // One try per time of playing: a device that is not there is not asked at every batch.
    if (!wanted_) open_tried_ = false;
    if (wanted_ && sink_ == nullptr && !open_tried_) {
        open_tried_ = true;
        sink_ = open_sink_();
        keep_wall_time_from_now();
    }
    // Let go only once the sound has died away, so that closing makes no click.
    if (!wanted_ && sink_ != nullptr && pcm_is_silent()) {
        sink_.reset();
        keep_wall_time_from_now();
    }
    if (sink_ != nullptr && !pcm_.empty()) sink_->write(pcm_);
    pcm_.clear();
}

void OnDemandSoundOutput::wait_until_wanted() {
    if (sink_ != nullptr) {
        sink_->wait_until_wanted();
        return;
    }
    std::this_thread::sleep_until(
        anchor_wall_ +
        std::chrono::nanoseconds(pcsim::nanoseconds_from_clocks(rendered_ - anchor_model_)));
}

}  // namespace host
