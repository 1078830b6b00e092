// The page's microphone digitizer and its capture thread.
#include "host/web/web_mic_source.h"

#include <array>
#include <chrono>
#include <vector>

#include "host/web/page_bridge.h"
#include "host/web/ring_wait.h"

namespace host::web {

namespace {
// The capture thread looks at its stop flag at least this often.
constexpr auto longest_capture_wait = std::chrono::milliseconds(100);
}  // namespace

WebMicSource::WebMicSource(CaptureRing& ring, const FrontEndOptions& options)
    : ring_(ring),
      front_end_(capture_rate_hz, options),
      // The browser renders its quanta a few at a time, input and output alike, and the model
      // runs ahead of what is heard by the sound ring's fill: reads stay 32 quanta (85 ms)
      // behind the newest sample, so that they never overtake it and have to be tied again
      // (which would repeat a stretch of the recording), and are tied again beyond 128.
      timeline_(capture_rate_hz, 32 * quantum_samples, 128 * quantum_samples) {
    thread_ = std::thread([this] { capture(); });
}

WebMicSource::~WebMicSource() {
    stopping_.store(true);
    wake_waiters(ring_.written);
    thread_.join();
}

bool WebMicSource::cts_at(pcsim::Clocks when) {
    if (!asked_.exchange(true, std::memory_order_relaxed)) ask_for_microphone();
    // Tells the page that a recording is under way (it keeps its audio running meanwhile);
    // written only when the page has cleared it, not at every tick.
    if (ring_.read.load(std::memory_order_relaxed) == 0) {
        ring_.read.store(1, std::memory_order_relaxed);
    }
    return timeline_.level_at(when);
}

void WebMicSource::capture() {
    std::uint32_t taken = ring_.written.load(std::memory_order_acquire);
    std::vector<std::uint8_t> levels;
    while (!stopping_.load()) {
        wait_for_change(ring_.written, taken, longest_capture_wait);
        const std::uint32_t written = ring_.written.load(std::memory_order_acquire);
        // Samples the worklet has written over again are lost: the newest ring's worth stays.
        if (written - taken > CaptureRing::size) taken = written - CaptureRing::size;
        levels.clear();
        for (; taken != written; ++taken) {
            levels.push_back(front_end_.level(ring_.samples[taken % CaptureRing::size]) ? 1 : 0);
        }
        if (!levels.empty()) timeline_.append(levels);
    }
}

}  // namespace host::web
