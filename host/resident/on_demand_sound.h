// The speaker's sound for a resident program on the sound device: the device is held only
// while the program plays and for a moment after, and closed in between, so that a resident
// process that waits neither keeps a sound stream open nor wakes with every period of the
// device. While it is held the device sets the pace; while it is closed the silence goes nowhere
// and the output keeps the model in step with the wall clock itself.
//
// The device is opened on the clock thread, in the batch where playing starts, and the model
// waits meanwhile: however slowly the device opens, no sound is made that it could not take, so
// the first sample it plays is the first the program made. Each time of playing gets a fresh
// stream that starts with its sound: neither the silence the batch began with nor a lead of
// silence queued on a device still held waits before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/realtime/realtime_clock.h"
#include "host/sound/audio_sink.h"
#include "host/sound/playout_queue.h"
#include "host/sound/speaker_renderer.h"
#include "pcsim/types.h"

namespace pcsim {
class Machine;
}

namespace host {

class OnDemandSoundOutput final : public BatchOutput {
  public:
    using SinkOpener = std::function<std::unique_ptr<AudioSink>()>;
    // After this much model time at the standard timer rate the device is let go (once the
    // sound has died away).
    static constexpr pcsim::Clocks linger_clocks = pcsim::timer_input_hz / 4;
    // The rendered sound counts as silent below this level (of 32,767).
    static constexpr std::int16_t silence_level = 16;

    // `open_sink` opens the device again when playing starts (null when it cannot: the sound
    // is then dropped, and the device tried again only at the next start). `first` is the device
    // opened at start-up to see that there is one: it is let go at once.
    OnDemandSoundOutput(pcsim::Machine& machine, SpeakerRenderer& renderer,
                        std::unique_ptr<AudioSink> first, SinkOpener open_sink);
    ~OnDemandSoundOutput() override;
    OnDemandSoundOutput(const OnDemandSoundOutput&) = delete;
    OnDemandSoundOutput& operator=(const OnDemandSoundOutput&) = delete;

    void render_until(pcsim::Clocks until) override;
    void flush() override;
    // Always: the held device paces the clock, and without one this output keeps wall time.
    bool paces() const override { return true; }
    bool wants_more() override { return sink_ != nullptr && sink_->wants_more(); }
    // No device is held and nothing has played for a while.
    bool at_rest() override { return sink_ == nullptr && !wanted_; }
    void wait_until_wanted() override;
    bool holds_device() const { return sink_ != nullptr; }
    // Why the last time of playing was not heard (the device did not open, or was lost while
    // held); empty once a device plays again. Asked from any thread.
    std::string unheard() const;

  private:
    using WallClock = std::chrono::steady_clock;

    bool pcm_is_silent() const;
    void set_unheard(std::string why);
    void drop_leading_silence();
    void let_go_of_device();
    // From now on the model's time `rendered_` is the present: called whenever the device was
    // opened or let go, since the model waited for the one and ran the other's pace.
    void keep_wall_time_from_now();

    pcsim::Machine& machine_;
    SpeakerRenderer& renderer_;
    std::unique_ptr<AudioSink> sink_;
    SinkOpener open_sink_;
    std::vector<std::int16_t> pcm_;
    // All on the clock thread only.
    // When something last played; none yet since the start.
    std::optional<pcsim::Clocks> last_played_;
    pcsim::Clocks rendered_ = 0;
    bool wanted_ = false;
    bool playing_ = false;
    bool starts_playing_ = false;
    bool open_tried_ = false;
    WallClock::time_point anchor_wall_;
    pcsim::Clocks anchor_model_ = 0;
    // Closes the last device let go, off the clock thread.
    std::thread closing_;
    mutable std::mutex unheard_mutex_;
    std::string unheard_;
};

// The output over the default playback device for a program that sounds now and then: `first`,
// the device opened at start-up to see that there is one, is let go at once, and each time of
// playing opens a fresh stream. SDL's audio subsystem is kept up meanwhile: it keeps the
// connection to the sound server, which costs no wake-ups, and a device opens again in
// milliseconds instead of the second or more that starting the subsystem afresh may take.
// `lead`: how far the sound is written ahead of the stream (a key that stops the sound is heard
// that much later); `device_name`: SDL's name of the device, empty for the default.
std::unique_ptr<OnDemandSoundOutput> on_demand_device_output(pcsim::Machine& machine,
                                                             SpeakerRenderer& renderer,
                                                             std::unique_ptr<AudioSink> first,
                                                             PlayoutQueue::Lead lead,
                                                             const std::string& device_name);

}  // namespace host
