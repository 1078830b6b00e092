// Audio samples to voice data through the speech front end.
#include "host/digitizer/voice_digitizer.h"

#include <utility>

namespace host {

// Filters audio at its own rate, interpolates a value at each clip sample's position and has a
// decider turn it into bits, packed eight to a byte with the first bit highest. take() may be
// called piece by piece, as the count and the last two filtered values carry over. After the last
// piece the digitizer's finish() must come before the packer's, which pads with zeros: bits 1, 0,
// 1 end as 10100000.
void BitPacker::push(bool level) {
    current_ = static_cast<std::uint8_t>((current_ << 1) | (level ? 1 : 0));
    if (++filled_ == 8) {
        bytes_.push_back(current_);
        current_ = 0;
        filled_ = 0;
    }
}

void BitPacker::finish() {
    while (filled_ != 0) push(false);
}

VoiceDigitizer::VoiceDigitizer(std::uint64_t rate_hz, const FrontEndOptions& options)
    : VoiceDigitizer(rate_hz, options, comparator_) {}

VoiceDigitizer::VoiceDigitizer(std::uint64_t rate_hz, const FrontEndOptions& options,
                               BitDecider& decider)
    : rate_hz_(rate_hz),
      filter_(static_cast<double>(rate_hz), options),
      comparator_(options),
      decider_(decider) {}

void VoiceDigitizer::take(std::span<const float> samples, BitPacker& packer) {
    for (const float sample : samples) {
        previous_ = current_;
        current_ = filter_.next(sample);
        ++filtered_;
        // Every clip sample that falls between the last two filtered samples.
        while (filtered_ >= 2 && next_position().sample + 2 == filtered_) decide(packer);
    }
}

void VoiceDigitizer::finish(BitPacker& packer) {
    // No later sample will come, so positions past the last one hold its value.
    previous_ = current_;
    while (filtered_ >= 1 && next_position().sample + 1 == filtered_) decide(packer);
    decider_.finish(packer);
}

SamplePosition VoiceDigitizer::next_position() const {
    // Worked out afresh from the count of clip samples, so no rounding error builds up from step
    // to step.
    return sample_position(clip_samples_ * clocks_per_voice_sample, rate_hz_);
}

void VoiceDigitizer::decide(BitPacker& packer) {
    const double fraction =
        static_cast<double>(next_position().remainder) / static_cast<double>(pcsim::timer_input_hz);
    // Linear interpolation: from 0.2 to 0.6 at a fraction of 0.25 gives 0.3.
    decider_.decide(previous_ + (current_ - previous_) * fraction, packer);
    ++clip_samples_;
}

std::vector<std::uint8_t> voice_data_of(std::span<const float> samples, std::uint64_t rate_hz,
                                        const FrontEndOptions& options) {
    VoiceDigitizer digitizer(rate_hz, options);
    BitPacker packer;
    digitizer.take(samples, packer);
    digitizer.finish(packer);
    packer.finish();
    return std::move(packer.bytes());
}

}  // namespace host
