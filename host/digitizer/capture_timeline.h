// The microphone's comparator levels on their way from the capture callback to the model's
// reads of CTS: a ring that the callback fills, read in step with model time. The first read
// ties model time to the capture a little behind its newest sample (a block of the capture
// arrives at once, and the reads must not overtake it in between); when model time runs ahead
// of the capture or falls far behind, it is tied again the same way.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pcsim/types.h"

namespace host {

class CaptureTimeline {
  public:
    // 1.4 s at 48 kHz: far more than the lag ever allowed, so a slot is never rewritten
    // while it can still be read.
    static constexpr std::size_t capacity = std::size_t{1} << 16;

    // `rate_hz` of the capture; reads start `target_lag` samples behind the newest and are
    // tied there again once they overtake the newest or fall more than `max_lag` behind it
    // (max_lag < capacity / 2).
    CaptureTimeline(std::uint64_t rate_hz, std::uint64_t target_lag, std::uint64_t max_lag);

    // The capture thread: the next levels, in order.
    void append(std::span<const std::uint8_t> levels);

    // The reading thread: the level captured at model time `when` (clear before any capture).
    bool level_at(pcsim::Clocks when);

    // The reading thread: the next read ties model time afresh (a new capture has begun after
    // a pause, so the old tie says nothing of it).
    void untie() { anchored_ = false; }

    // Levels appended so far.
    std::uint64_t captured() const { return written_.load(std::memory_order_acquire); }

  private:
    std::uint64_t rate_hz_;
    std::int64_t target_lag_;
    std::int64_t max_lag_;
    std::array<std::atomic<std::uint8_t>, capacity> levels_{};
    std::atomic<std::uint64_t> written_{0};

    // The reading thread's own state: model time `anchor_time_` reads index `anchor_index_`.
    bool anchored_ = false;
    pcsim::Clocks anchor_time_ = 0;
    std::int64_t anchor_index_ = 0;
};

}  // namespace host
