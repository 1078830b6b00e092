// Where the speaker's rendered sound goes: the default sound device, a WAV file or nowhere,
// chosen by the PCSIM_SPEAKER setting.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.h"

#include "host/sound/sound_maker.h"

namespace host {

class AudioSink {
  public:
    virtual ~AudioSink() = default;
    // Takes the next samples (48 kHz, 16-bit, mono) without waiting for the device to play
    // them. Returns false once the sink has failed; error() then says why.
    virtual bool write(std::span<const std::int16_t> pcm) = 0;
    // True when a device plays the sound at its own pace: the caller then waits in
    // wait_until_wanted() instead of keeping time by the wall clock.
    virtual bool paces() const = 0;
    // A pacing sink: true while the device is owed sound now.
    virtual bool wants_more() const { return false; }
    // A pacing sink: waits until the device is owed sound (the sound written so far, less a
    // short lead, has been played).
    virtual void wait_until_wanted() {}
    // Lets the device's own thread make the sound through `maker` whenever it asks for some
    // (null: no longer; returns once a request that uses the old maker has ended). False when
    // the sink has no such thread: the caller keeps writing the sound ahead.
    virtual bool make_sound_on_request(SoundMaker* /*maker*/) { return false; }
    // Waits, for a bounded time, until the sound written so far has been played: called
    // before the sink is closed, so that a program's last sound is heard to its end.
    virtual void drain() {}
    // The first failure, or empty. Read it once the writing has stopped.
    virtual std::string error() const { return {}; }
};

// Opens the sink that `setting` names: "auto", "device:NAME" (one of SDL's playback devices),
// "null" or "wav:PATH". "auto" falls back to the silent sink with one notice line on standard
// error, led by `program_name`, when no sound device opens. A one-line error when the setting
// is invalid, the named device does not open or the file cannot be created.
// The device that "device:NAME" names; empty for any other setting.
std::string speaker_device_name(std::string_view setting);

// How a sound device is fed, which sets how much a sound server keeps queued: sound made on the
// device's request reaches the queue's end at once, sound written ahead waits behind its lead
// as well.
enum class DeviceFeeding { made_on_request, written_ahead };

base::Expected<std::unique_ptr<AudioSink>> open_audio_sink(
    std::string_view setting, std::string_view program_name,
    DeviceFeeding feeding = DeviceFeeding::written_ahead);

}  // namespace host
