// The speaker into the default sound device. When the device asks for sound, its callback has
// the sound made then and there by the sound maker (the machine's clock), so that a key's sound
// waits behind no more than the device's own buffer and no other thread wakes with every period.
// While the sound is made elsewhere (no maker, or the maker's clock keeps time by itself for a
// while), the callback takes from a playout queue kept a short lead ahead of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/expected.h"

#include "host/sound/playout_queue.h"
#include "host/sound/pulled_sink.h"
#include "host/sound/pulse_stream.h"
#include "host/sound/quiet_sdl_audio.h"

namespace host {

class DeviceSink final : public PulledSink {
  public:
    // The device's own buffer: about 21.3 ms at 48 kHz, one callback's worth. Each callback
    // wakes the device's thread, so a longer buffer costs less; made on request, a key's sound
    // waits half of it on average.
    static constexpr std::uint16_t device_buffer_samples = 1'024;
    // The lead of sound written ahead: a device buffer and about 5 ms to spare at first (26.7 ms
    // in all), 10 ms more after each gap, or each answer more than half a buffer late, 100 ms at
    // most.
    static constexpr PlayoutQueue::Lead lead{device_buffer_samples + 256, 480, 4'800,
                                             std::chrono::microseconds(10'700)};

    // A lead for a stream written from the clock's thread alone from its very start: a sound
    // server asks unevenly at first, and a fresh queue that must first grow its lead through
    // gaps stutters for a second or two. It costs no delay at the start: the stream's first
    // request takes the first sound.
    static constexpr PlayoutQueue::Lead written_ahead_lead{4'800, 480, 4'800,
                                                           std::chrono::microseconds(10'700)};

    // Straight to a PulseAudio server, by how the stream is fed. The server gives the sink
    // (queued - 2 x asked) / 2 of what it queues, 5.3 ms here as through SDL: a shorter share has
    // the server itself wake several times as often. Sound made on request is heard after about
    // queued - asked / 2: asked for 16 ms at a time of 42.7 ms, a key waits about 35 ms, at
    // less than half the wake-ups of SDL's backend (the server asks it for 5.3 ms at a time).
    // Sound written ahead waits behind its lead too: 32 ms queued, asked for 10.7 ms at a time.
    static constexpr PulseStream::Buffering pulse_made_on_request{2'048, 768};
    static constexpr PulseStream::Buffering pulse_written_ahead{1'536, 512};

    // Opens the default playback device: straight to the PulseAudio server when there is one
    // and SDL is not told to use another driver, else through SDL; or SDL's reason.
    static base::Expected<std::unique_ptr<DeviceSink>> open();
    static base::Expected<std::unique_ptr<DeviceSink>> open(
        PlayoutQueue::Lead lead, const std::string& name = {},
        DeviceFeeding feeding = DeviceFeeding::written_ahead);
    ~DeviceSink() override;
    DeviceSink(const DeviceSink&) = delete;
    DeviceSink& operator=(const DeviceSink&) = delete;

    void drain() override;
    // Once SDL has stopped the device (its sound server went away, or it was unplugged): the
    // sound since then was lost, which the run then reports.
    std::string error() const override;

  private:
    explicit DeviceSink(PlayoutQueue::Lead queue_lead);
    static void fill_callback(void* self, Uint8* stream, int length_bytes);
    static void fill_pulse_stream(void* self, std::span<std::int16_t> out);

    // One of the two is open.
    std::unique_ptr<SdlAudioDevice> device_;
    std::unique_ptr<PulseStream> pulse_;
};

}  // namespace host
