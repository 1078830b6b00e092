// The audio worklet's sink and its sound thread.
#include "host/web/web_sound_sink.h"

#include <algorithm>

#include "host/web/ring_wait.h"

namespace host::web {

namespace {
// The sound thread looks at its stop flag at least this often.
constexpr auto longest_request_wait = std::chrono::milliseconds(100);
// A worklet that has not asked for sound for 250 ms has stopped (the page's audio not started,
// or paused): the sound then goes by in real time until it asks again. A worklet that the page
// starts again has a second to begin (a browser may reopen its output stream).
constexpr PulledSink::Patience patience{std::chrono::milliseconds(1'000), 0,
                                        std::chrono::milliseconds(250)};
}  // namespace

WebSoundSink::WebSoundSink(SoundRing& ring) : PulledSink(lead, patience), ring_(ring) {
    thread_ = std::thread([this] { serve_requests(); });
}

WebSoundSink::~WebSoundSink() {
    stopping_.store(true);
    stop_waiting();
    wake_waiters(ring_.requests);
    thread_.join();
}

void WebSoundSink::serve_requests() {
    std::uint32_t answered = ring_.requests.load(std::memory_order_acquire);
    while (!stopping_.load()) {
        wait_for_change(ring_.requests, answered, longest_request_wait);
        const std::uint32_t asked = ring_.requests.load(std::memory_order_acquire);
        if (asked == answered || stopping_.load()) continue;
        answered = asked;
        widen_margin_after_gaps();
        const std::uint32_t ahead = ahead_asked_.load(std::memory_order_acquire);
        top_up(ahead != ahead_made_ ? 1 : 0);
        if (ahead != ahead_made_) {
            ahead_made_ = ahead;
            ring_.ahead.fetch_add(1, std::memory_order_release);
        }
    }
}

void WebSoundSink::widen_margin_after_gaps() {
    const std::uint32_t gaps = ring_.gaps.load(std::memory_order_relaxed);
    if (gaps == gaps_seen_) return;
    gaps_seen_ = gaps;
    margin_ = std::min(margin_ + margin_growth_samples, largest_margin_samples);
}

void WebSoundSink::make_sound_ahead() {
    ahead_asked_.fetch_add(1, std::memory_order_release);
    ring_.requests.fetch_add(1, std::memory_order_release);
    wake_waiters(ring_.requests);
}

// One request: the ring filled, from sound made now if there is a maker, to what the burst under
// way and the next one take from where this one began, and `beyond_bursts` bursts more.
void WebSoundSink::top_up(std::uint32_t beyond_bursts) {
    const std::uint32_t written = ring_.written.load(std::memory_order_relaxed);
    const std::uint32_t taken = ring_.taken.load(std::memory_order_acquire);
    const std::uint32_t burst = ring_.largest_burst.load(std::memory_order_relaxed);
    const std::uint32_t target =
        ring_.burst_start.load(std::memory_order_relaxed) + (2 + beyond_bursts) * burst + margin_;
    // Counters wrap: the fill wanted is the signed distance to the target, within the room.
    const auto wanted = static_cast<std::int32_t>(target - written);
    const std::uint32_t room = SoundRing::size - (written - taken);
    if (wanted <= 0 || room == 0) return;
    block_.resize(std::min(static_cast<std::uint32_t>(wanted), room));
    fill(block_);
    for (std::uint32_t i = 0; i < block_.size(); ++i) {
        ring_.samples[(written + i) % SoundRing::size] = block_[i];
    }
    ring_.written.store(written + static_cast<std::uint32_t>(block_.size()),
                        std::memory_order_release);
}

bool WebSoundSink::device_resuming() const {
    return ring_.resuming.load(std::memory_order_acquire) != 0;
}

void WebSoundSink::drain() {
    drain_to_device(duration_of_samples(SoundRing::size));
}

}  // namespace host::web
