// Band-limited step synthesis of the speaker line.
#include "host/sound/speaker_renderer.h"

#include <algorithm>
#include <limits>

#include "host/sound/blep_table.h"

namespace host {

// Turns queued line changes into 16-bit samples. speaker_changed only appends to a queue under
// that queue's own lock, so the reporting thread waits at most for a short copy, not for
// rendering. render_until holds the render lock, takes the queue over, adds an impulse to a window
// of sample deltas for each due step that changes the line, and emits samples by summing the
// deltas. The render lock is taken before the queue lock; code that needs both must keep that
// order.
void SpeakerRenderer::speaker_changed(pcsim::Clocks when, bool high) {
    std::lock_guard lock(incoming_mutex_);
    incoming_.push_back({when, high});
}

std::uint64_t SpeakerRenderer::samples_rendered() const {
    std::lock_guard lock(render_mutex_);
    return emitted_;
}

void SpeakerRenderer::take_incoming() {
    // render_until leaves pending_ empty, so after the swap it holds the steps carried over, and
    // the new ones go in behind them.
    pending_.swap(carried_);
    std::lock_guard lock(incoming_mutex_);
    pending_.insert(pending_.end(), incoming_.begin(), incoming_.end());
    incoming_.clear();
}

void SpeakerRenderer::render_until(pcsim::Clocks until, std::vector<std::int16_t>& out) {
    std::lock_guard lock(render_mutex_);
    take_incoming();
    // Taking the larger value keeps the unsigned subtractions below from wrapping when `until` is
    // earlier than in a previous call.
    const std::uint64_t target = std::max(samples_before(until), emitted_);
    out.reserve(out.size() + (target - emitted_));
    carried_.clear();
    for (const Step& step : pending_) {
        if (step.when < until) {
            apply_step(step, out);
        } else {
            carried_.push_back(step);
        }
    }
    pending_.clear();
    emit(target - emitted_, out);
}

void SpeakerRenderer::apply_step(const Step& step, std::vector<std::int16_t>& out) {
    if (step.high == line_high_) return;
    line_high_ = step.high;
    const SamplePosition at = sample_position(step.when);
    std::size_t phase = 0;
    if (at.sample >= emitted_) {
        // Every sample before the step's own is final now: no later step reaches back there.
        emit(at.sample - emitted_, out);
        // A step at 1,000 clocks lies in sample 40 with remainder 272,720, about 0.23 of the way
        // through the phases. The remainder is below timer_input_hz, so the index stays below
        // blep::phases.
        phase = static_cast<std::size_t>(at.remainder * blep::phases / pcsim::timer_input_hz);
    }
    const blep::Phase& impulse = blep::table[phase];
    std::int64_t* deltas = deltas_.data() + head_;
    if (step.high) {
        for (std::size_t k = 0; k < blep::taps; ++k) deltas[k] += impulse[k];
    } else {
        for (std::size_t k = 0; k < blep::taps; ++k) deltas[k] -= impulse[k];
    }
}

std::int16_t SpeakerRenderer::next_sample(std::int64_t delta) {
    integrator_ += delta;
    // Takes 1/512 of the sum away: 51,200 becomes 51,100.
    integrator_ -= integrator_ >> leak_shift;
    constexpr std::int64_t half = std::int64_t{1} << (blep::fraction_bits - 1);
    const std::int64_t value = (integrator_ + half) >> blep::fraction_bits;
    constexpr std::int64_t lowest = std::numeric_limits<std::int16_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(std::clamp(value, lowest, highest));
}

void SpeakerRenderer::emit(std::uint64_t count, std::vector<std::int16_t>& out) {
    while (count > 0) {
        const std::size_t run =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, spare_samples - head_));
        const std::size_t start = out.size();
        out.resize(start + run);
        std::int16_t* samples = out.data() + start;
        std::int64_t* deltas = deltas_.data() + head_;
        for (std::size_t i = 0; i < run; ++i) {
            samples[i] = next_sample(deltas[i]);
            deltas[i] = 0;
        }
        head_ += run;
        count -= run;
        emitted_ += run;
        if (head_ == spare_samples) {
            // The impulse tails beyond the spare room become the new front. The fill then clears
            // their old places, or they would be heard twice.
            std::copy(deltas_.begin() + spare_samples, deltas_.end(), deltas_.begin());
            std::fill(deltas_.begin() + blep::taps, deltas_.end(), 0);
            head_ = 0;
        }
    }
}

}  // namespace host
