// A digitizer fed from the default capture device (a microphone) through the front end.
// SDL's capture thread runs the front end and fills the timeline; the model's reads take the
// level from it in step with model time.
//
// The device is open only while the line is being read (a recording, the probe of a port) and
// for a quarter of a second after, so that a desktop's microphone indicator is lit only then
// and the sound server captures nothing in between. A thread of its own opens and closes it:
// the first read after a pause asks for it and reads clear until the capture has begun, and
// the thread closes it once the reads have stopped. A device that SDL stops (its server gone,
// unplugged) or that cannot be opened again is lost, which lost() says.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/expected.h"
#include "host/digitizer/capture_timeline.h"
#include "host/digitizer/speech_front_end.h"
#include "host/sound/quiet_sdl_audio.h"
#include "pcsim/host_links.h"

namespace host {

class MicCtsSource final : public pcsim::CtsSource {
  public:
    static constexpr int capture_rate_hz = 48'000;
    // The device's buffer: about 10.7 ms, delivered at once by each callback.
    static constexpr std::uint16_t device_buffer_samples = 512;
    // The device is closed once nothing has read the line for this long.
    static constexpr std::chrono::milliseconds linger{250};

    // Opens the default capture device (held until the reads have stopped, or for `linger`
    // when none come); or SDL's reason.
    // `name`: one of SDL's capture devices; empty for the default.
    static base::Expected<std::unique_ptr<MicCtsSource>> open(const FrontEndOptions& options,
                                                              const std::string& name = {});
    ~MicCtsSource() override;
    MicCtsSource(const MicCtsSource&) = delete;
    MicCtsSource& operator=(const MicCtsSource&) = delete;

    bool cts_at(pcsim::Clocks when) override;
    std::string lost() const override;

    // For tests: whether the capture device is open now.
    bool device_open() const { return session_start_.load(std::memory_order_acquire) != closed; }

  private:
    static constexpr std::uint64_t closed = ~std::uint64_t{0};
    // Reads start two buffers behind the newest sample: one callback's worth arrives at once,
    // and the reads must not overtake it in between; four times that behind is too far.
    static constexpr std::uint64_t target_lag = 2 * device_buffer_samples;

    MicCtsSource(const FrontEndOptions& options, std::string name);
    static void capture_callback(void* self, Uint8* stream, int length_bytes);
    void take(const float* samples, std::size_t count);
    base::Expected<void> open_device();
    void keep_device();
    // Waits while the open device is read; false when the source is being destroyed.
    bool hold_while_read();
    void close_device();
    // The keeper's pause: true when the source is being destroyed meanwhile.
    bool stopping_within(std::chrono::milliseconds wait);
    void set_lost(std::string why);

    const std::string name_;
    SpeechFrontEnd front_end_;  // capture thread only
    CaptureTimeline timeline_;
    // Kept for the source's life: the subsystem keeps its connection to the sound server, so a
    // device opens again in milliseconds rather than the second that starting it may take.
    std::unique_ptr<SdlAudioSubsystem> subsystem_;

    // The keeper thread's alone (and the destructor's once it has ended). Opening and closing
    // take no lock that a read could wait on: SDL may take a second to close a capture whose
    // server delivers in large blocks, and the reads come from the tick handler.
    std::unique_ptr<SdlAudioDevice> device_;
    // The destructor's word to the keeper, with the lock its pauses wait under.
    std::mutex stop_mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    mutable std::mutex lost_mutex_;
    std::string lost_;
    // The reading thread's: reads so far (the keeper closes the device when they stop growing),
    // and whether it has asked for the device since it was last closed (the keeper waits on it).
    std::atomic<std::uint64_t> reads_{0};
    std::atomic<bool> wanted_{false};
    // The timeline's count of levels when the open device began to capture; `closed` while
    // none is open.
    std::atomic<std::uint64_t> session_start_{closed};
    std::uint64_t seen_session_ = closed;  // reading thread only
    std::thread keeper_;
};

}  // namespace host
