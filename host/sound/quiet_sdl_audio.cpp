// Opening SDL audio quietly.
#include "host/sound/quiet_sdl_audio.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace host {

namespace {

// SDL's subsystem count is process-wide: one caller at a time.
std::mutex& device_calls_mutex() {
    static std::mutex mutex;
    return mutex;
}

void discard_sdl_log(void*, int, SDL_LogPriority, const char*) {}

// ALSA's messages ("cannot find card '0'", a missing plugin) all pass through this hook, in the
// copy of the library SDL loads as in the one linked here: the same shared object.
void discard_alsa_error(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void prepare_sdl_once() {
    static std::once_flag done;
    std::call_once(done, [] {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_LogSetOutputFunction(discard_sdl_log, nullptr);
        snd_lib_error_set_handler(discard_alsa_error);
    });
}

base::Expected<std::unique_ptr<SdlAudioSubsystem>> SdlAudioSubsystem::start() {
    std::lock_guard lock(device_calls_mutex());
    prepare_sdl_once();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return base::failure(SDL_GetError());
    return std::unique_ptr<SdlAudioSubsystem>(new SdlAudioSubsystem());
}

SdlAudioSubsystem::~SdlAudioSubsystem() {
    std::lock_guard lock(device_calls_mutex());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

base::Expected<std::unique_ptr<SdlAudioDevice>> SdlAudioDevice::open(const SDL_AudioSpec& format,
                                                                     bool capture,
                                                                     const std::string& name) {
    auto subsystem = SdlAudioSubsystem::start();
    if (!subsystem) return base::failure(std::move(subsystem).error());
    std::lock_guard lock(device_calls_mutex());
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(),
                                                     capture ? 1 : 0, &format, &obtained, 0);
    if (id == 0) return base::failure(SDL_GetError());
    // At once: the device's thread, already running, plays a whole buffer of silence (and
    // sleeps a buffer's time) at each turn that finds it paused. Started here, its first turn
    // nearly always calls the callback, so the first sound is not a buffer late.
    SDL_PauseAudioDevice(id, 0);
    return std::unique_ptr<SdlAudioDevice>(new SdlAudioDevice(std::move(*subsystem), id));
}

base::Expected<std::vector<std::string>> sdl_device_names(bool capture) {
    const auto subsystem = SdlAudioSubsystem::start();
    if (!subsystem) return base::failure(subsystem.error());
    std::lock_guard lock(device_calls_mutex());
    std::vector<std::string> names;
    const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    for (int index = 0; index < count; ++index) {
        if (const char* name = SDL_GetAudioDeviceName(index, capture ? 1 : 0))
            names.emplace_back(name);
    }
    return names;
}

SdlAudioDevice::~SdlAudioDevice() {
    {
        std::lock_guard lock(device_calls_mutex());
        SDL_CloseAudioDevice(id_);
    }
    subsystem_.reset();
}

}  // namespace host
