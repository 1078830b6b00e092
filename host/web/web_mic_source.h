// The digitizer fed from the page's microphone through the kit's speech front end. The page's
// capture worklet fills the shared capture ring; this source's capture thread runs the front
// end on each sample and fills the timeline that the model's reads of CTS take the level from,
// in step with model time. The microphone is asked for at the first read (the browser then asks
// the user); until it gives sound, and for good when it is refused, CTS stays clear. Each read
// also marks the ring as read, which keeps the page's audio running while a recording lasts.
#pragma once

#include <atomic>
#include <thread>

#include "host/digitizer/capture_timeline.h"
#include "host/digitizer/speech_front_end.h"
#include "host/web/web_rings.h"
#include "pcsim/host_links.h"

namespace host::web {

class WebMicSource final : public pcsim::CtsSource {
  public:
    static constexpr int capture_rate_hz = 48'000;
    // The worklet's quantum: 128 samples, 2.7 ms, arrive at once.
    static constexpr std::uint64_t quantum_samples = 128;

    // Starts the capture thread, which waits for the page's first samples.
    WebMicSource(CaptureRing& ring, const FrontEndOptions& options);
    ~WebMicSource() override;
    WebMicSource(const WebMicSource&) = delete;
    WebMicSource& operator=(const WebMicSource&) = delete;

    bool cts_at(pcsim::Clocks when) override;

  private:
    void capture();

    CaptureRing& ring_;
    SpeechFrontEnd front_end_;  // capture thread only
    CaptureTimeline timeline_;
    std::atomic<bool> asked_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace host::web
