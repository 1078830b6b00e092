// SDL's audio subsystem, opened and closed without a word on standard error. The sound
// libraries below SDL (ALSA, JACK, PulseAudio) print their own complaints when a machine has
// no sound card; only the kit's own one-line notices belong on the user's terminal.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

namespace host {

// While one lives, file descriptor 2 points at /dev/null. Process-wide: a line another thread
// prints to standard error meanwhile is lost, so it is held only around device calls.
class StderrSilenced {
  public:
    StderrSilenced();
    ~StderrSilenced();
    StderrSilenced(const StderrSilenced&) = delete;
    StderrSilenced& operator=(const StderrSilenced&) = delete;

  private:
    int saved_;
};

// One user's share of SDL's audio subsystem (SDL counts them); null with SDL's reason in
// `error` when the subsystem cannot start.
class SdlAudioSubsystem {
  public:
    static std::unique_ptr<SdlAudioSubsystem> start(std::string& error);
    ~SdlAudioSubsystem();
    SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
    SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;

  private:
    SdlAudioSubsystem() = default;
};

// An open SDL audio device with its share of the subsystem. Closing stops its callback.
class SdlAudioDevice {
  public:
    // Opens the default playback or capture device with exactly `format` (SDL converts from
    // what the hardware does) and starts its callback; null with SDL's reason in `error`.
    static std::unique_ptr<SdlAudioDevice> open(const SDL_AudioSpec& format, bool capture,
                                                std::string& error);
    ~SdlAudioDevice();
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  private:
    SdlAudioDevice(std::unique_ptr<SdlAudioSubsystem> subsystem, SDL_AudioDeviceID id)
        : subsystem_(std::move(subsystem)), id_(id) {}

    std::unique_ptr<SdlAudioSubsystem> subsystem_;
    SDL_AudioDeviceID id_;
};

}  // namespace host
