// What stands between a voice signal and the digitizer's 1-bit comparator: the DC level
// removed, then the speech emphasised and gated. Clipping a voice at its own zero crossings
// keeps mostly the strong, low vowel energy and drowns the consonants; clipping its slope
// keeps the speech intelligible, as the AC-coupled comparators of the serial-line digitizers
// did. A gate holds the line steady while the signal stays below a threshold, so silence and
// hiss do not chatter into loud 1-bit noise. The plain comparator (the sign of the DC-free
// signal alone) stays available.
//
// Two stages, because a source may be asked at moments of its own choosing: the filter runs
// once per input sample at the input's rate, and the comparator decides on the filtered
// value (or a value interpolated between two of them) wherever the line is read.
//
// The defaults are the ones that kept the most words through the recognition benchmark
// (bench/recognition), which measured them against a plain first difference (with and without
// a gentle low-pass), a grid of corners, tops and gates around them, second orders and a
// comparator with hysteresis: none kept more words at as high an intelligibility.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace host {

struct FrontEndOptions {
    static constexpr double off = -std::numeric_limits<double>::infinity();
    // The gate opens when the signal's peaks pass this level (decibels relative to full
    // scale, 1.0, before the emphasis, which would lift white hiss with the consonants) and
    // closes again 6 dB below it: above the hiss of 16-bit files and of a quiet room, below
    // the softest consonant of speech at a normal level.
    static constexpr double default_gate_dbfs = -50.0;
    // The emphasis rises at 6 dB per octave (per stage) from this zero; 0 is the plain first
    // difference, whose slope starts at the bottom of the band. Below 300 Hz the level stays,
    // so the voice's lowest notes still move the comparator a little.
    static constexpr double default_zero_hz = 300.0;
    static constexpr double highest_zero_hz = 1'000.0;
    // The slope stops rising here (a one-pole smoothing), above the voice's consonants: higher,
    // the digitizer's own sample rate would fold the emphasised hiss back into the voice band.
    // Off leaves it rising to the top.
    static constexpr double default_top_hz = 6'000.0;

    bool plain = false;  // DC removal and the sign alone: no emphasis, gate or hysteresis
    double gate_dbfs = default_gate_dbfs;  // off: no gate
    double zero_hz = default_zero_hz;
    int order = 1;                   // 1: +6 dB per octave; 2: +12 dB per octave (two equal stages)
    double top_hz = default_top_hz;  // off, or a corner in hertz
    // The comparator changes only once the filtered signal passes this level (dB of full scale
    // at 1 kHz) the other way; off: at zero.
    double hysteresis_dbfs = off;
};

// Reads the options written after a digitizer's source in its setting, such as ",plain" or
// ",gate=-40,zero=300" (any number, in any order; a later one wins), each changing `from`.
// A one-line error for an unknown option or a value out of its range.
base::Expected<FrontEndOptions> parse_front_end_options(std::string_view options,
                                                        const FrontEndOptions& from = {});

// Whether `word` is written as one of those options ("plain", "gate=..."), valid or not: a
// setting's words are taken as options only from its end while they look like one, so that a
// file name with a comma of its own stays whole.
bool looks_like_front_end_option(std::string_view word);

// One input sample at a time at the input's own rate.
class SpeechFilter {
  public:
    // Below this the high-pass takes the signal away: well under the voice band, high enough
    // to follow a drifting microphone bias within a fraction of a second.
    static constexpr double dc_corner_hz = 20.0;
    // Unity gain at this frequency whatever the input's rate, so that the same signal comes
    // out at every rate.
    static constexpr double emphasis_unity_hz = 1'000.0;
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
    static constexpr int most_stages = 2;

    double remove_dc(double sample);
    double emphasise(double sample);
    bool gate_passes(double dc_free);

    bool plain_;
    int stages_;
    double dc_pole_;
    double zero_pole_;
    double slope_scale_;
    double top_smoothing_;  // 1: no smoothing
    double gate_open_level_;
    double gate_close_level_;
    double gate_release_;

    bool started_ = false;
    double dc_previous_input_ = 0.0;
    double dc_previous_output_ = 0.0;
    double stage_previous_input_[most_stages] = {};
    double top_state_ = 0.0;
    double peak_ = 0.0;
    bool gate_open_ = false;
};

// The comparator on the line: set once the filtered signal passes the hysteresis level above
// zero, clear once it passes it below. Behind the gate an exact zero holds the level it had, so
// a closed gate gives a steady line; the plain comparator clears the line at zero, as it
// always did.
class LineComparator {
  public:
    explicit LineComparator(const FrontEndOptions& options);

    bool decide(double filtered) {
        if (filtered > threshold_) {
            high_ = true;
        } else if (filtered < -threshold_ || (plain_ && filtered <= 0.0)) {
            high_ = false;
        }
        return high_;
    }

  private:
    bool plain_;
    double threshold_;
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
