// The speaker's sound for a resident program on the sound device: the device is held only
// while the program plays and for a moment after, and closed in between, so that a resident
// process that waits neither keeps a sound stream open nor wakes with every period of the
// device. While it is closed the silence goes nowhere and the clock keeps time by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/realtime/realtime_clock.h"
#include "host/sound/audio_sink.h"
#include "host/sound/speaker_renderer.h"
#include "pcsim/types.h"

namespace pcsim {
class Machine;
}

namespace host {

class OnDemandSoundOutput final : public BatchOutput {
  public:
    using SinkOpener = std::function<std::unique_ptr<AudioSink>()>;
    // After this much model time at the standard timer rate the device is let go.
    static constexpr pcsim::Clocks linger_clocks = 2 * pcsim::timer_input_hz;
    // The rendered sound counts as silent below this level (of 32,767).
    static constexpr std::int16_t silence_level = 16;

    // `open_sink` opens the device again when playing starts (null when it cannot: the sound
    // is then dropped, and the device tried again only at the next start). `first` is the device
    // opened at start-up.
    OnDemandSoundOutput(pcsim::Machine& machine, SpeakerRenderer& renderer,
                        std::unique_ptr<AudioSink> first, SinkOpener open_sink);

    void render_until(pcsim::Clocks until) override;
    void flush() override;
    bool paces() const override { return sink_ != nullptr && sink_->paces(); }
    bool holds_device() const { return sink_ != nullptr; }

  private:
    bool pcm_is_silent() const;

    pcsim::Machine& machine_;
    SpeakerRenderer& renderer_;
    std::unique_ptr<AudioSink> sink_;
    SinkOpener open_sink_;
    std::vector<std::int16_t> pcm_;
    // Both on the clock thread only.
    pcsim::Clocks last_played_ = 0;
    bool wanted_ = true;
    bool open_tried_ = false;
};

}  // namespace host
