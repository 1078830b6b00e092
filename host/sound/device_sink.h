// The speaker into the default sound device: a short queue that the device's callback drains,
// and write() waits while the queue is full, so the machine runs at the device's pace.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/sound/audio_sink.h"
#include "host/sound/quiet_sdl_audio.h"

namespace host {

class DeviceSink final : public AudioSink {
  public:
    // About 50 ms queued: enough to ride out scheduling hiccups, short enough to keep the
    // sound close to the keys.
    static constexpr std::size_t queue_samples = 2'400;
    // The device's own buffer: about 10.7 ms at 48 kHz.
    static constexpr std::uint16_t device_buffer_samples = 512;

    // Opens the default playback device; null with SDL's reason in `error`.
    static std::unique_ptr<DeviceSink> open(std::string& error);
    ~DeviceSink() override;
    DeviceSink(const DeviceSink&) = delete;
    DeviceSink& operator=(const DeviceSink&) = delete;

    bool write(std::span<const std::int16_t> pcm) override;
    bool paces() const override { return true; }

  private:
    DeviceSink() = default;
    static void fill_callback(void* self, Uint8* stream, int length_bytes);
    void fill(std::int16_t* out, std::size_t count);
    std::size_t push(std::span<const std::int16_t> pcm);
    void let_pass_in_real_time(std::unique_lock<std::mutex>& lock, std::size_t samples);

    std::mutex mutex_;
    std::condition_variable drained_;
    // A ring of queue_samples; all guarded by mutex_.
    std::vector<std::int16_t> ring_ = std::vector<std::int16_t>(queue_samples);
    std::size_t read_ = 0;
    std::size_t queued_ = 0;
    std::uint64_t drains_ = 0;
    // Set when the device stopped asking for sound; cleared by its next request.
    bool stalled_ = false;
    std::uint64_t drains_at_stall_ = 0;

    std::unique_ptr<SdlAudioDevice> device_;
};

}  // namespace host
