// Reading captured levels in step with model time.
#include "host/digitizer/capture_timeline.h"

#include "host/sound/sample_timing.h"

namespace host {

CaptureTimeline::CaptureTimeline(std::uint64_t rate_hz, std::uint64_t target_lag,
                                 std::uint64_t max_lag)
    : rate_hz_(rate_hz),
      target_lag_(static_cast<std::int64_t>(target_lag)),
      max_lag_(static_cast<std::int64_t>(max_lag)) {}

void CaptureTimeline::append(std::span<const std::uint8_t> levels) {
    std::uint64_t next = written_.load(std::memory_order_relaxed);
    for (const std::uint8_t level : levels) {
        levels_[next % capacity].store(level, std::memory_order_relaxed);
        ++next;
    }
    written_.store(next, std::memory_order_release);
}

bool CaptureTimeline::level_at(pcsim::Clocks when) {
    const auto newest = static_cast<std::int64_t>(written_.load(std::memory_order_acquire));
    if (newest == 0) return false;
    if (!anchored_) {
        anchored_ = true;
        anchor_time_ = when;
        anchor_index_ = newest - target_lag_;
    }
    const pcsim::Clocks elapsed = when > anchor_time_ ? when - anchor_time_ : 0;
    std::int64_t index =
        anchor_index_ + static_cast<std::int64_t>(samples_before(elapsed, rate_hz_));
    if (index >= newest || newest - index > max_lag_) {
        // Model time ran ahead of the capture or fell far behind it: tie it again a little
        // behind the newest sample, with room for the next block to arrive.
        anchor_index_ += newest - target_lag_ - index;
        index = newest - target_lag_;
    }
    if (index < 0) return false;
    return levels_[static_cast<std::size_t>(index) % capacity].load(std::memory_order_relaxed) != 0;
}

}  // namespace host
