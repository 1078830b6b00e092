// The speaker into the page's audio worklet. The worklet plays from the shared sound ring and,
// when the ring runs low, wakes this sink's sound thread, which has the sound made then and there
// by the sound maker (the machine's clock), as the sound card's callback does natively: a key's
// sound waits behind no more than the ring's short fill. While the sound is made elsewhere (no
// maker yet, or the page's audio has not started: browsers start it at the first key), the
// thread takes from a playout queue kept a short lead ahead of it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "host/sound/playout_queue.h"
#include "host/sound/pulled_sink.h"
#include "host/web/web_rings.h"

namespace host::web {

class WebSoundSink final : public PulledSink {
  public:
    // The ring is topped up to 256 samples (5.3 ms) above its low mark whenever the worklet
    // finds less than the mark in it: 256 samples at first, 256 more after each gap, 2,048 at
    // most. Each top-up wakes the sound thread, so a wider top-up costs fewer wake-ups and more
    // latency.
    static constexpr std::uint32_t top_up_samples = 256;
    static constexpr std::uint32_t initial_low_samples = 256;
    static constexpr std::uint32_t low_growth_samples = 256;
    static constexpr std::uint32_t highest_low_samples = 2'048;
    static constexpr PlayoutQueue::Lead lead{initial_low_samples + top_up_samples + 256, 480, 4'800,
                                             std::chrono::microseconds(4'000)};

    // Starts the sound thread, which waits for the worklet's first request.
    explicit WebSoundSink(SoundRing& ring);
    ~WebSoundSink() override;
    WebSoundSink(const WebSoundSink&) = delete;
    WebSoundSink& operator=(const WebSoundSink&) = delete;

    void drain() override;

  private:
    void serve_requests();
    void raise_low_mark_after_gaps();
    void top_up();

    SoundRing& ring_;
    std::atomic<bool> stopping_{false};
    std::vector<std::int16_t> block_;  // the sound thread's own
    std::uint32_t gaps_seen_ = 0;      // the sound thread's own
    std::thread thread_;
};

}  // namespace host::web
