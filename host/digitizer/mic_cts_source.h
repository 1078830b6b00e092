// A digitizer fed from the default capture device (a microphone) through the front end.
// SDL's capture thread runs the front end and fills the timeline; the model's reads take the
// level from it in step with model time.
#pragma once

#include <memory>
#include <string>

#include "host/digitizer/capture_timeline.h"
#include "host/digitizer/speech_front_end.h"
#include "host/sound/quiet_sdl_audio.h"
#include "pcsim/host_links.h"

namespace host {

class MicCtsSource final : public pcsim::CtsSource {
  public:
    static constexpr int capture_rate_hz = 48'000;
    // The device's buffer: about 10.7 ms, delivered at once by each callback.
    static constexpr std::uint16_t device_buffer_samples = 512;

    // Opens the default capture device; null with SDL's reason in `error`.
    static std::unique_ptr<MicCtsSource> open(const FrontEndOptions& options, std::string& error);
    ~MicCtsSource() override;
    MicCtsSource(const MicCtsSource&) = delete;
    MicCtsSource& operator=(const MicCtsSource&) = delete;

    bool cts_at(pcsim::Clocks when) override { return timeline_.level_at(when); }

  private:
    explicit MicCtsSource(const FrontEndOptions& options);
    static void capture_callback(void* self, Uint8* stream, int length_bytes);
    void take(const float* samples, std::size_t count);

    SpeechFrontEnd front_end_;  // capture thread only
    CaptureTimeline timeline_;
    std::unique_ptr<SdlAudioDevice> device_;
};

}  // namespace host
