// Holding the sound device only while something plays.
#include "host/resident/on_demand_sound.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "host/sound/device_sink.h"
#include "host/sound/quiet_sdl_audio.h"
#include "pcsim/machine.h"

namespace host {

OnDemandSoundOutput::OnDemandSoundOutput(pcsim::Machine& machine, SpeakerRenderer& renderer,
                                         std::unique_ptr<AudioSink> first, SinkOpener open_sink)
    : machine_(machine),
      renderer_(renderer),
      sink_(std::move(first)),
      open_sink_(std::move(open_sink)),
      rendered_(machine.now()) {
    // The device opened at start-up showed that there is one; nothing plays yet, and a stream
    // that is held but not yet started would hold the model (and the keys) until it starts.
    let_go_of_device();
    keep_wall_time_from_now();
}

OnDemandSoundOutput::~OnDemandSoundOutput() {
    if (closing_.joinable()) closing_.join();
}

void OnDemandSoundOutput::let_go_of_device() {
    if (sink_ == nullptr) return;
    // Closing may wait on the sound server: SDL's close waits for its device thread, which
    // waits for the server's next request, up to 2 s away on a stream that has not started.
    // The model must not wait with it, or the key presses meanwhile go unseen.
    if (closing_.joinable()) closing_.join();
    closing_ = std::thread([device = std::move(sink_)]() mutable { device.reset(); });
}

void OnDemandSoundOutput::render_until(pcsim::Clocks until) {
    renderer_.render_until(until, pcm_);
    rendered_ = until;
    // Called with the foreground held off, so the timer can be read here. A driver's fast
    // clock means something plays.
    const bool playing = machine_.timer().divisor() != pcsim::Pit::standard_divisor;
    starts_playing_ = playing && !playing_;
    playing_ = playing;
    if (playing) last_played_ = until;
    wanted_ = last_played_.has_value() && until - *last_played_ < linger_clocks;
}

bool OnDemandSoundOutput::pcm_is_silent() const {
    return std::all_of(pcm_.begin(), pcm_.end(),
                       [](std::int16_t sample) { return std::abs(sample) < silence_level; });
}

void OnDemandSoundOutput::keep_wall_time_from_now() {
    anchor_wall_ = WallClock::now();
    anchor_model_ = rendered_;
}

void OnDemandSoundOutput::drop_leading_silence() {
    const auto sound = std::find_if(pcm_.begin(), pcm_.end(), [](std::int16_t sample) {
        return std::abs(sample) >= silence_level;
    });
    pcm_.erase(pcm_.begin(), sound);
}

void OnDemandSoundOutput::flush() {
    // A device still held from the last sound has a lead of silence queued, which the new
    // sound would wait behind: a fresh stream starts with the sound itself.
    if (starts_playing_) let_go_of_device();
    // One try per time of playing: a device that is not there is not asked at every batch.
    if (!wanted_ || starts_playing_) open_tried_ = false;
    if (wanted_ && sink_ == nullptr && !open_tried_) {
        open_tried_ = true;
        sink_ = open_sink_();
        set_unheard(sink_ == nullptr ? "the sound device could not be opened" : "");
        keep_wall_time_from_now();
        // The batch began before the sound did (up to a system tick before it): its silence
        // would only delay the first sound.
        drop_leading_silence();
    }
    // A device lost while held (its server gone) is let go: the next time of playing opens one
    // afresh.
    if (sink_ != nullptr && !sink_->error().empty()) {
        set_unheard(sink_->error());
        let_go_of_device();
        keep_wall_time_from_now();
    }
    // Let go only once the sound has died away, so that closing makes no click.
    if (!wanted_ && sink_ != nullptr && pcm_is_silent()) {
        let_go_of_device();
        keep_wall_time_from_now();
    }
    if (sink_ != nullptr && !pcm_.empty()) sink_->write(pcm_);
    pcm_.clear();
}

void OnDemandSoundOutput::set_unheard(std::string why) {
    std::lock_guard lock(unheard_mutex_);
    unheard_ = std::move(why);
}

std::string OnDemandSoundOutput::unheard() const {
    std::lock_guard lock(unheard_mutex_);
    return unheard_;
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

std::unique_ptr<OnDemandSoundOutput> on_demand_device_output(pcsim::Machine& machine,
                                                             SpeakerRenderer& renderer,
                                                             std::unique_ptr<AudioSink> first,
                                                             PlayoutQueue::Lead lead,
                                                             const std::string& device_name) {
    auto started = SdlAudioSubsystem::start();
    std::shared_ptr<SdlAudioSubsystem> kept_subsystem = started ? std::move(*started) : nullptr;
    return std::make_unique<OnDemandSoundOutput>(
        machine, renderer, std::move(first), [kept_subsystem, lead, device_name] {
            auto device = DeviceSink::open(lead, device_name);
            return std::unique_ptr<AudioSink>(device ? std::move(*device) : nullptr);
        });
}

}  // namespace host
