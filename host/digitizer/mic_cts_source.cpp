// The microphone digitizer over SDL's capture callback.
#include "host/digitizer/mic_cts_source.h"

#include <array>

namespace host {

MicCtsSource::MicCtsSource(const FrontEndOptions& options)
    : front_end_(capture_rate_hz, options),
      // Two buffers behind the newest sample: one callback's worth arrives at once, and the
      // reads must not overtake it in between; four times that behind is too far.
      timeline_(capture_rate_hz, 2 * device_buffer_samples, 8 * device_buffer_samples) {}

std::unique_ptr<MicCtsSource> MicCtsSource::open(const FrontEndOptions& options,
                                                 std::string& error) {
    std::unique_ptr<MicCtsSource> source(new MicCtsSource(options));
    SDL_AudioSpec wanted{};
    wanted.freq = capture_rate_hz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = device_buffer_samples;
    wanted.callback = &MicCtsSource::capture_callback;
    wanted.userdata = source.get();
    source->device_ = SdlAudioDevice::open(wanted, true, error);
    if (source->device_ == nullptr) return nullptr;
    return source;
}

MicCtsSource::~MicCtsSource() {
    // Stops the callback before the timeline goes.
    device_.reset();
}

void MicCtsSource::capture_callback(void* self, Uint8* stream, int length_bytes) {
    const auto count = static_cast<std::size_t>(length_bytes) / sizeof(float);
    static_cast<MicCtsSource*>(self)->take(reinterpret_cast<const float*>(stream), count);
}

void MicCtsSource::take(const float* samples, std::size_t count) {
    std::array<std::uint8_t, device_buffer_samples> levels{};
    while (count > 0) {
        const std::size_t run = std::min(count, levels.size());
        for (std::size_t i = 0; i < run; ++i) levels[i] = front_end_.level(samples[i]) ? 1 : 0;
        timeline_.append(std::span(levels.data(), run));
        samples += run;
        count -= run;
    }
}

}  // namespace host
