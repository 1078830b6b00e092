// The speaker into the page's audio worklet. At the start of each of the browser's render bursts
// the worklet wakes this sink's sound thread, which has the sound made then and there by the
// sound maker (the machine's clock), as the sound card's callback does natively, enough for
// that burst and the next: a key's sound plays in the next burst. While the sound is made
// elsewhere (no maker yet, or the page's audio not running: browsers start it at the first key,
// and the page pauses it while all is quiet) the thread takes from a playout queue kept a short
// lead ahead of it.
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
    // Beyond two bursts the ring holds a margin: none at first, one quantum more after each
    // gap (a sound thread that answered late), 2,048 samples at most. A wider margin costs
    // latency, never wake-ups.
    static constexpr std::uint32_t margin_growth_samples = 128;
    static constexpr std::uint32_t largest_margin_samples = 2'048;
    // The lead while the clock's own thread makes the sound: 16 ms, growing by 10 ms.
    static constexpr PlayoutQueue::Lead lead{768, 480, 4'800, std::chrono::microseconds(4'000)};

    // Starts the sound thread, which waits for the worklet's first request.
    explicit WebSoundSink(SoundRing& ring);
    ~WebSoundSink() override;
    WebSoundSink(const WebSoundSink&) = delete;
    WebSoundSink& operator=(const WebSoundSink&) = delete;

    void drain() override;
    // The program has handled a key: the sound thread makes a burst's worth of sound at once,
    // which the worklet plays in its next burst. Called on the program's thread.
    void make_sound_ahead();

  private:
    bool device_resuming() const override;
    void serve_requests();
    void widen_margin_after_gaps();
    void top_up(std::uint32_t beyond_bursts);

    SoundRing& ring_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint32_t> ahead_asked_{0};
    std::uint32_t ahead_made_ = 0;     // the sound thread's own
    std::vector<std::int16_t> block_;  // the sound thread's own
    std::uint32_t gaps_seen_ = 0;      // the sound thread's own
    std::uint32_t margin_ = 0;         // the sound thread's own
    std::thread thread_;
};

}  // namespace host::web
