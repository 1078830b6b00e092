// Where the speaker's rendered sound goes: the default sound device, a WAV file or nowhere,
// chosen by the PCSIM_SPEAKER setting.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace host {

class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // Takes the next samples (48 kHz, 16-bit, mono). A sink that paces blocks while its device
    // is full. Returns false once the sink has failed; error() then says why.
    virtual bool write(std::span<const std::int16_t> pcm) = 0;
    // True when write() blocks as the device drains, so the caller needs no wall-time pacing.
    virtual bool paces() const = 0;
    // The first failure, or empty.
    virtual std::string error() const { return {}; }
};

// Opens the sink that `setting` names: "auto", "null" or "wav:PATH". "auto" falls back to the
// silent sink with one notice line on standard error, led by `program_name`, when no sound
// device opens. Returns null with a one-line `error` when the setting is invalid or the file
// cannot be created.
std::unique_ptr<AudioSink> open_audio_sink(std::string_view setting, std::string_view program_name,
                                           std::string& error);

}  // namespace host
