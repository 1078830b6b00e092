// The audio worklet's sink and its sound thread.
#include "host/web/web_sound_sink.h"

#include <algorithm>

#include "host/sound/sample_timing.h"
#include "host/web/ring_wait.h"

namespace host::web {

namespace {
// A worklet that has not asked for sound this long has stopped (the page's audio not started
// or suspended): the sound then goes by in real time until it asks again.
constexpr auto stalled_device = std::chrono::milliseconds(250);
// The sound thread looks at its stop flag at least this often.
constexpr auto longest_request_wait = std::chrono::milliseconds(100);

std::chrono::microseconds duration_of(std::size_t samples) {
    return std::chrono::microseconds(samples * 1'000'000 / output_rate_hz);
}
}  // namespace

WebSoundSink::WebSoundSink(SoundRing& ring) : ring_(ring) {
    ring_.low_samples.store(initial_low_samples);
    thread_ = std::thread([this] { serve_requests(); });
}

WebSoundSink::~WebSoundSink() {
    stopping_.store(true);
    queue_.stop_waiting();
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
    queue_.wait_for_first_sound();
    {
        std::lock_guard lock(maker_mutex_);
        if (maker_ != nullptr) {
            maker_->make_sound([&] { return queue_.queued() < block_.size(); });
        }
    }
    queue_.take(block_);
    for (std::uint32_t i = 0; i < block_.size(); ++i) {
        ring_.samples[(written + i) % SoundRing::size] = block_[i];
    }
    ring_.written.store(written + static_cast<std::uint32_t>(block_.size()),
                        std::memory_order_release);
}

bool WebSoundSink::make_sound_on_request(SoundMaker* maker) {
    {
        std::lock_guard lock(maker_mutex_);
        maker_ = maker;
    }
    if (maker != nullptr) queue_.stop_waiting();
    return true;
}

bool WebSoundSink::write(std::span<const std::int16_t> pcm) {
    if (stalled_ && queue_.takes() != takes_at_stall_) stalled_ = false;
    if (stalled_) {
        unplayed_ += pcm.size();
    } else {
        queue_.push(pcm);
    }
    return true;
}

bool WebSoundSink::wants_more() const {
    return !stalled_ && queue_.wants_more();
}

void WebSoundSink::wait_until_wanted() {
    if (!stalled_ && queue_.wait_until_wanted(stalled_device)) return;
    if (!stalled_) {
        stalled_ = true;
        takes_at_stall_ = queue_.takes();
    }
    std::this_thread::sleep_for(duration_of(unplayed_));
    unplayed_ = 0;
}

void WebSoundSink::drain() {
    queue_.stop_waiting();
    if (stalled_) return;
    constexpr unsigned further_takes = 2;
    const auto bound = duration_of(PlayoutQueue::capacity + 6 * highest_low_samples);
    queue_.drain(further_takes,
                 std::chrono::duration_cast<std::chrono::milliseconds>(bound + stalled_device));
}

}  // namespace host::web
