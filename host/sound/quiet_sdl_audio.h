// SDL's audio subsystem, opened and closed without a word on standard error. The sound
// libraries below SDL print their own complaints when a machine has no sound card; only the
// kit's own one-line notices belong on the user's terminal. They are silenced at each library's
// own error hook, never by pointing descriptor 2 elsewhere: a process-wide swap races with
// whatever else sets that descriptor (a resident process detaching from its caller's pipe) and
// hides the one line a library prints before it ends the process (out of memory).
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "base/expected.h"

namespace host {

// Before SDL's first call, once per process: SDL's log and ALSA's error messages go nowhere,
// and SDL installs no signal handlers of its own (they would turn SIGTERM and SIGINT into an
// event nobody reads, and the program would play on). Every SDL user calls it first.
void prepare_sdl_once();

// One user's share of SDL's audio subsystem (SDL counts them); SDL's reason when the subsystem
// cannot start.
class SdlAudioSubsystem {
  public:
    static base::Expected<std::unique_ptr<SdlAudioSubsystem>> start();
    ~SdlAudioSubsystem();
    SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
    SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;

  private:
    SdlAudioSubsystem() = default;
};

// An open SDL audio device with its share of the subsystem. Closing stops its callback.
class SdlAudioDevice {
  public:
    // Opens the playback or capture device `name` (SDL's name; empty: the default) with
    // exactly `format` (SDL converts from what the hardware does) and starts its callback; or
    // SDL's reason.
    static base::Expected<std::unique_ptr<SdlAudioDevice>> open(const SDL_AudioSpec& format,
                                                                bool capture,
                                                                const std::string& name = {});
    ~SdlAudioDevice();
    // True once SDL has stopped the device for good: unplugged, or its sound server gone.
    bool lost() const { return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED; }
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  private:
    SdlAudioDevice(std::unique_ptr<SdlAudioSubsystem> subsystem, SDL_AudioDeviceID id)
        : subsystem_(std::move(subsystem)), id_(id) {}

    std::unique_ptr<SdlAudioSubsystem> subsystem_;
    SDL_AudioDeviceID id_;
};

// The names of the playback (or capture) devices SDL knows, as PCSIM_SPEAKER=device:NAME and
// PCSIM_COMn=mic:NAME take them; SDL's reason when its audio cannot start.
base::Expected<std::vector<std::string>> sdl_device_names(bool capture);

}  // namespace host
