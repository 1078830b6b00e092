// What stands between a voice signal and the digitizer's 1-bit comparator: the DC level
// removed, then the speech emphasised and gated. Clipping a voice at its own zero crossings
// keeps mostly the strong, low vowel energy and drowns the consonants; clipping its slope
// (+6 dB per octave through the voice band) keeps the speech intelligible, as the AC-coupled
// comparators of the serial-line digitizers did. A gate holds the line steady while the
// signal stays below a threshold, so silence and hiss do not chatter into loud 1-bit noise.
// The plain comparator (the sign of the DC-free signal alone) stays available.
//
// Two stages, because a source may be asked at moments of its own choosing: the filter runs
// once per input sample at the input's rate, and the comparator decides on the filtered
// value (or a value interpolated between two of them) wherever the line is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

struct FrontEndOptions {
    // The gate opens when the signal's peaks pass this level (decibels relative to full
    // scale, 1.0, before the emphasis, which would lift white hiss with the consonants) and
    // closes again 6 dB below it. Above the hiss of a quiet room and of 16-bit files, below
    // the softest consonant of speech at a normal level.
    static constexpr double default_gate_dbfs = -50.0;

    bool plain = false;  // DC removal and the sign alone: no emphasis, no gate
    double gate_dbfs = default_gate_dbfs;
};

// Reads the options written after a digitizer's source in its setting, such as ",plain" or
// ",gate=-40" (any number, in any order). Null with a one-line `error` for an unknown option.
std::optional<FrontEndOptions> parse_front_end_options(std::string_view options,
                                                       std::string& error);

// One input sample at a time at the input's own rate.
class SpeechFilter {
  public:
    // Below this the high-pass takes the signal away: well under the voice band, high enough
    // to follow a drifting microphone bias within a fraction of a second.
    static constexpr double dc_corner_hz = 20.0;
    // The emphasis rises at 6 dB per octave from here (a pre-emphasis filter's zero): below
    // it the level stays, so the voice's lowest notes still move the comparator a little.
    // Measured against a plain first difference (a zero at 0 Hz), this kept more words.
    static constexpr double emphasis_zero_hz = 300.0;
    // Unity gain at this frequency whatever the input's rate, so that the same signal comes
    // out at every rate.
    static constexpr double emphasis_unity_hz = 1'000.0;
    // The slope stops rising here: above the voice's consonants, the digitizer's own sample
    // rate would only fold the emphasised hiss back into the voice band.
    static constexpr double emphasis_top_hz = 6'000.0;
    // The gate's peak detector forgets a peak with this time constant: longer than the period
    // of the lowest voice, shorter than a pause between words.
    static constexpr double gate_release_s = 0.02;
    // Samples farther from zero than this are not audio; they are taken at this level so that
    // one wild value cannot hold the filters far off for long.
    static constexpr double largest_sample = 64.0;

    SpeechFilter(double sample_rate_hz, const FrontEndOptions& options);

    // The next sample, filtered; exactly 0 while the gate is closed. A sample that is not a
    // finite number is silence, so the filters stay finite.
    double next(double sample);

  private:
    double remove_dc(double sample);
    double emphasise(double sample);
    bool gate_passes(double dc_free);

    bool plain_;
    double dc_pole_;
    double zero_pole_;
    double slope_scale_;
    double top_smoothing_;
    double gate_open_level_;
    double gate_close_level_;
    double gate_release_;

    bool started_ = false;
    double dc_previous_input_ = 0.0;
    double dc_previous_output_ = 0.0;
    double slope_previous_input_ = 0.0;
    double top_state_ = 0.0;
    double peak_ = 0.0;
    bool gate_open_ = false;
};

// The comparator on the line: set while the filtered signal is above zero. Behind the gate an
// exact zero holds the level it had, so a closed gate gives a steady line; the plain
// comparator clears the line at zero, as it always did.
class LineComparator {
  public:
    explicit LineComparator(const FrontEndOptions& options) : plain_(options.plain) {}

    bool decide(double filtered) {
        if (filtered > 0.0) {
            high_ = true;
        } else if (filtered < 0.0 || plain_) {
            high_ = false;
        }
        return high_;
    }

  private:
    bool plain_;
    bool high_ = false;
};

// Both stages at one rate: the level of the line for each input sample.
class SpeechFrontEnd {
  public:
    SpeechFrontEnd(double sample_rate_hz, const FrontEndOptions& options)
        : filter_(sample_rate_hz, options), comparator_(options) {}

    bool level(double sample) { return comparator_.decide(filter_.next(sample)); }

  private:
    SpeechFilter filter_;
    LineComparator comparator_;
};

}  // namespace host
