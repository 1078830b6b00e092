// Opening SDL audio quietly.
#include "host/sound/quiet_sdl_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace host {

namespace {

// SDL's subsystem count and the descriptor swap are process-wide: one caller at a time.
std::mutex& device_calls_mutex() {
    static std::mutex mutex;
    return mutex;
}

void discard_sdl_log(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

StderrSilenced::StderrSilenced() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device >= 0) {
        dup2(null_device, STDERR_FILENO);
        close(null_device);
    }
}

StderrSilenced::~StderrSilenced() {
    std::fflush(stderr);
    if (saved_ >= 0) {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
}

std::unique_ptr<SdlAudioSubsystem> SdlAudioSubsystem::start(std::string& error) {
    std::lock_guard lock(device_calls_mutex());
    SDL_LogSetOutputFunction(discard_sdl_log, nullptr);
    StderrSilenced quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    return std::unique_ptr<SdlAudioSubsystem>(new SdlAudioSubsystem());
}

SdlAudioSubsystem::~SdlAudioSubsystem() {
    std::lock_guard lock(device_calls_mutex());
    StderrSilenced quiet;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::open(const SDL_AudioSpec& format, bool capture,
                                                     std::string& error) {
    auto subsystem = SdlAudioSubsystem::start(error);
    if (subsystem == nullptr) return nullptr;
    std::lock_guard lock(device_calls_mutex());
    StderrSilenced quiet;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &format, &obtained, 0);
    if (id == 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // At once: the device's thread, already running, plays a whole buffer of silence (and
    // sleeps a buffer's time) at each turn that finds it paused. Started here, its first turn
    // nearly always calls the callback, so the first sound is not a buffer late.
    SDL_PauseAudioDevice(id, 0);
    return std::unique_ptr<SdlAudioDevice>(new SdlAudioDevice(std::move(subsystem), id));
}

SdlAudioDevice::~SdlAudioDevice() {
    {
        std::lock_guard lock(device_calls_mutex());
        StderrSilenced quiet;
        SDL_CloseAudioDevice(id_);
    }
    subsystem_.reset();
}

}  // namespace host
