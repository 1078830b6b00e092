// The real-time clock's output: the speaker line rendered to PCM and handed to the sink.
#pragma once

#include <cstdint>
#include <vector>

#include "host/realtime/realtime_clock.h"
#include "host/sound/audio_sink.h"
#include "host/sound/speaker_renderer.h"

namespace host {

class SoundOutput final : public BatchOutput {
  public:
    SoundOutput(SpeakerRenderer& renderer, AudioSink& sink) : renderer_(renderer), sink_(sink) {}

    void render_until(pcsim::Clocks until) override { renderer_.render_until(until, pcm_); }
    // A sink that failed keeps its first error for the end; the sound stops there.
    void flush() override {
        if (!pcm_.empty()) sink_.write(pcm_);
        pcm_.clear();
    }
    bool paces() const override { return sink_.paces(); }
    bool wants_more() override { return sink_.wants_more(); }
    void wait_until_wanted() override { sink_.wait_until_wanted(); }
    bool make_sound_on_request(SoundMaker* maker) override {
        return sink_.make_sound_on_request(maker);
    }

  private:
    SpeakerRenderer& renderer_;
    AudioSink& sink_;
    std::vector<std::int16_t> pcm_;
};

}  // namespace host
