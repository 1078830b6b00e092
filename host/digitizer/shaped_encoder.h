// Encoders for files, which need not decide each bit alone as a comparator must: they choose
// the bits whose sound is nearest to the emphasised speech as an ear hears it. The speaker
// plays the bits themselves (its synthesis is flat through the voice band), so the error
// between the bits and the speech, brought to a steady level, is weighed through a low-pass
// "ear" of one or two poles: the error is pushed above the band where speech is understood.
//   feedback1, feedback2  each bit the one that leaves the smaller weighed error (error
//                         feedback through an ear of one or two poles)
//   trellis               the bits of the best of a beam of paths over the next `depth` bits,
//                         decided `depth` bits late, through the two-pole ear
// While the gate holds the speech at exactly zero the line holds its level, as the comparator's
// does, and the search starts afresh when the speech comes back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/digitizer/voice_digitizer.h"

namespace host {

enum class Encoder { comparator, feedback1, feedback2, trellis };

// The encoder of that name, or nothing.
std::optional<Encoder> encoder_named(std::string_view name);

// What a file is encoded with unless told: the trellis, which kept the most words through the
// recognition benchmark (bench/recognition) at 100 times real time on one core; the plain
// comparator's sign alone for the plain front end.
Encoder default_encoder(const FrontEndOptions& front_end);

class ShapedEncoder final : public BitDecider {
  public:
    static constexpr int shortest_depth = 4;
    static constexpr int longest_depth = 16;
    static constexpr int default_depth = 8;
    // Paths the trellis keeps from one bit to the next.
    static constexpr std::size_t beam_paths = 16;
    // The ear's corner, at the clip's rate.
    static constexpr double ear_corner_hz = 4'000.0;
    // The speech's level against the bits' (+-1): loud enough that the bits follow it, quiet
    // enough that the error feedback stays bounded.
    static constexpr double speech_level = 1.0;
    // The level is followed with this time constant: a syllable's, so that consonants are
    // brought up to the vowels around them.
    static constexpr double level_time_s = 0.02;

    // `encoder` is one of feedback1, feedback2 and trellis; `depth` is used by the trellis.
    ShapedEncoder(Encoder encoder, int depth, double clip_rate_hz);

    void decide(double filtered, BitPacker& packer) override;
    void finish(BitPacker& packer) override;

  private:
    struct Path {
        std::array<double, 2> ear{};  // the weighed error, one state a pole
        double cost = 0.0;
        std::uint32_t bits = 0;  // the latest bit lowest
    };

    double steady_level(double filtered);
    void extend(double target);
    void push_oldest(BitPacker& packer);
    void restart(BitPacker& packer);

    int poles_;
    int depth_;
    double ear_smoothing_;
    double level_smoothing_;
    double power_ = 0.0;
    bool last_bit_ = false;
    int pending_ = 0;  // bits chosen but not pushed
    std::vector<Path> paths_;
    std::vector<Path> children_;
};

}  // namespace host
