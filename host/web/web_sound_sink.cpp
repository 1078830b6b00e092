// The audio worklet's sink and its sound thread.
#include "host/web/web_sound_sink.h"

#include <algorithm>

#include "host/web/ring_wait.h"

namespace host::web {

namespace {
// The sound thread looks at its stop flag at least this often.
constexpr auto longest_request_wait = std::chrono::milliseconds(100);
// A worklet that has not asked for sound for 250 ms has stopped (the page's audio not started,
// or suspended): the sound then goes by in real time until it asks again.
constexpr PulledSink::Patience patience{std::chrono::milliseconds(250), 0,
                                        std::chrono::milliseconds(250)};
}  // namespace

WebSoundSink::WebSoundSink(SoundRing& ring) : PulledSink(lead, patience), ring_(ring) {
    ring_.low_samples.store(initial_low_samples);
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
        raise_low_mark_after_gaps();
        top_up();
    }
}

void WebSoundSink::raise_low_mark_after_gaps() {
    const std::uint32_t gaps = ring_.gaps.load(std::memory_order_relaxed);
    if (gaps == gaps_seen_) return;
    gaps_seen_ = gaps;
    const std::uint32_t low = ring_.low_samples.load(std::memory_order_relaxed);
    ring_.low_samples.store(std::min(low + low_growth_samples, highest_low_samples),
                            std::memory_order_relaxed);
}

// One request of the device: the ring filled to its full mark, from sound made now if there
// is a maker, as the native device's callback fills its buffer.
void WebSoundSink::top_up() {
    const std::uint32_t written = ring_.written.load(std::memory_order_relaxed);
    const std::uint32_t held = written - ring_.taken.load(std::memory_order_acquire);
    const std::uint32_t full = ring_.low_samples.load(std::memory_order_relaxed) + top_up_samples;
    if (held >= full) return;
    block_.resize(full - held);
    fill(block_);
    for (std::uint32_t i = 0; i < block_.size(); ++i) {
        ring_.samples[(written + i) % SoundRing::size] = block_[i];
    }
    ring_.written.store(written + static_cast<std::uint32_t>(block_.size()),
                        std::memory_order_release);
}

void WebSoundSink::drain() {
    drain_to_device(duration_of_samples(6 * highest_low_samples));
}

}  // namespace host::web
