// Audio samples to voice data, the way the record driver hears a digitizer: the speech front end
// filters the samples at their own rate, and its comparator decides each clip sample (k * 72
// timer clocks after the first audio sample) on the filtered signal taken between the two
// filtered samples around that moment, as the wav: digitizer does when it is read at every tick.
// Fed in pieces of any size, so that a long file takes no more memory than one piece; it needs
// nothing of the host, so the page's import and clipconv's share it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/digitizer/speech_front_end.h"
#include "host/sound/sample_timing.h"
#include "pcsim/types.h"

namespace host {

// The voice data's sample clock: one clip sample every 72 timer input clocks.
inline constexpr pcsim::Clocks clocks_per_voice_sample = 72;
inline constexpr double voice_sample_rate_hz =
    static_cast<double>(pcsim::timer_input_hz) / static_cast<double>(clocks_per_voice_sample);

// Packs the comparator's decisions into voice data bytes, the first sample in bit 7.
class BitPacker {
  public:
    void push(bool level);
    // A last, partial byte is filled with low samples.
    void finish();
    std::vector<std::uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint8_t current_ = 0;
    int filled_ = 0;
};

// What turns the filtered signal at each clip sample's moment into bits. The comparator decides
// each one alone; an encoder for files may look ahead and push its bits later, all of them by
// finish.
class BitDecider {
  public:
    virtual ~BitDecider() = default;
    virtual void decide(double filtered, BitPacker& packer) = 0;
    virtual void finish(BitPacker&) {}
};

class VoiceDigitizer {
  public:
    // With the front end's own comparator.
    VoiceDigitizer(std::uint64_t rate_hz, const FrontEndOptions& options);
    // With another decider, which must outlive the digitizer.
    VoiceDigitizer(std::uint64_t rate_hz, const FrontEndOptions& options, BitDecider& decider);
    VoiceDigitizer(const VoiceDigitizer&) = delete;
    VoiceDigitizer& operator=(const VoiceDigitizer&) = delete;

    // The next audio samples: pushes every clip sample that falls before the last of them.
    void take(std::span<const float> samples, BitPacker& packer);
    // The end of the audio: the clip samples that fall within its last sample.
    void finish(BitPacker& packer);

  private:
    SamplePosition next_position() const;
    void decide(BitPacker& packer);

    class ComparatorDecider final : public BitDecider {
      public:
        explicit ComparatorDecider(const FrontEndOptions& options) : comparator_(options) {}
        void decide(double filtered, BitPacker& packer) override {
            packer.push(comparator_.decide(filtered));
        }

      private:
        LineComparator comparator_;
    };

    std::uint64_t rate_hz_;
    SpeechFilter filter_;
    ComparatorDecider comparator_;
    BitDecider& decider_;
    double previous_ = 0.0;  // filtered sample filtered_ - 2
    double current_ = 0.0;   // filtered sample filtered_ - 1
    std::uint64_t filtered_ = 0;
    std::uint64_t clip_samples_ = 0;
};

// The voice data of all of `samples` at once, with a last, partial byte filled.
std::vector<std::uint8_t> voice_data_of(std::span<const float> samples, std::uint64_t rate_hz,
                                        const FrontEndOptions& options = {});

}  // namespace host
