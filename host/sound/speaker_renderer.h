// The speaker's sound: every change of the speaker data line, with its model time, becomes a
// band-limited step in 48 kHz 16-bit PCM, summed by a slowly leaking integrator that removes
// the line's DC level. Integer arithmetic throughout: the same steps give the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/sound/blep_kernel.h"
#include "host/sound/sample_timing.h"
#include "pcsim/host_links.h"

namespace host {

class SpeakerRenderer final : public pcsim::SpeakerListener {
  public:
    static constexpr std::uint64_t sample_rate_hz = output_rate_hz;
    // The integrator loses 2^-leak_shift of its value per sample: a one-pole high-pass at
    // about 15 Hz, which takes the line's DC level away without touching the voice band.
    static constexpr int leak_shift = 9;

    // Records a change of the line (the line starts low). May be called from any thread;
    // a change at a time already rendered is heard at the first sample not yet rendered.
    void speaker_changed(pcsim::Clocks when, bool high) override;

    // Appends to `out` every sample whose period ends by `until`, so that the samples produced
    // so far number floor(until * 48,000 / 1,193,182). Changes at `until` or later wait for a
    // later call. The sound is 14.5 samples (0.3 ms) behind the line: the filter's centre.
    void render_until(pcsim::Clocks until, std::vector<std::int16_t>& out);

    // Samples appended by all calls of render_until so far.
    std::uint64_t samples_rendered() const;

    // Where the sound goes tells why it is not heard; set before the machine runs.
    void set_unheard_reason(std::function<std::string()> reason) { unheard_ = std::move(reason); }
    std::string unheard() const override { return unheard_ ? unheard_() : std::string(); }

  private:
    struct Step {
        pcsim::Clocks when;
        bool high;
    };
    // Deltas of the samples from the next one to be emitted on; a step adds its impulse at the
    // front, and the window moves back to the start once it has run through the spare room.
    static constexpr std::size_t spare_samples = 1024;

    void take_incoming();
    void apply_step(const Step& step, std::vector<std::int16_t>& out);
    void emit(std::uint64_t count, std::vector<std::int16_t>& out);
    std::int16_t next_sample(std::int64_t delta);

    std::mutex incoming_mutex_;
    std::vector<Step> incoming_;  // guarded by incoming_mutex_

    mutable std::mutex render_mutex_;
    // Everything below is guarded by render_mutex_.
    std::vector<Step> pending_;
    std::vector<Step> carried_;
    bool line_high_ = false;
    std::uint64_t emitted_ = 0;
    std::size_t head_ = 0;
    std::array<std::int64_t, spare_samples + blep::taps> deltas_{};
    std::int64_t integrator_ = 0;
    std::function<std::string()> unheard_;
};

}  // namespace host
