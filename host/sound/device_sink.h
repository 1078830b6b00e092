// The speaker into the default sound device: the device's callback takes from a playout queue
// that the clock thread keeps a short lead ahead of it, so that a key's sound waits behind no
// more than that lead.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "host/sound/audio_sink.h"
#include "host/sound/playout_queue.h"
#include "host/sound/quiet_sdl_audio.h"

namespace host {

class DeviceSink final : public AudioSink {
  public:
    // The device's own buffer: about 10.7 ms at 48 kHz, one callback's worth.
    static constexpr std::uint16_t device_buffer_samples = 512;
    // The lead: a device buffer and about 5 ms to spare at first (16 ms in all), 10 ms more
    // after each gap, or each answer more than half a buffer late, 100 ms at most.
    static constexpr PlayoutQueue::Lead lead{device_buffer_samples + 256, 480, 4'800,
                                             std::chrono::microseconds(5'300)};

    // Opens the default playback device; null with SDL's reason in `error`.
    static std::unique_ptr<DeviceSink> open(std::string& error);
    ~DeviceSink() override;
    DeviceSink(const DeviceSink&) = delete;
    DeviceSink& operator=(const DeviceSink&) = delete;

    bool write(std::span<const std::int16_t> pcm) override;
    bool paces() const override { return true; }
    bool wants_more() const override;
    void wait_until_wanted() override;
    void drain() override;

  private:
    DeviceSink() = default;
    static void fill_callback(void* self, Uint8* stream, int length_bytes);

    PlayoutQueue queue_{lead};
    std::unique_ptr<SdlAudioDevice> device_;
    // The clock thread's own: set while the device has stopped asking for sound, with the
    // samples written since its last wait, which then pass by in real time.
    bool stalled_ = false;
    std::uint64_t takes_at_stall_ = 0;
    std::size_t unplayed_ = 0;
};

}  // namespace host
