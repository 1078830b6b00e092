// The digitizer's front end: DC removal, emphasis and gate, and the options that choose them.
#include "host/digitizer/speech_front_end.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "host/settings/decimal_number.h"
#include "host/settings/quoted_value.h"

namespace host {

namespace {

// Turns option text into filter settings and runs audio samples through the filter they choose. A
// sample first loses its DC level, which is all that plain mode does; otherwise it is emphasised,
// and a gate judging the DC-free value lets the result or an exact zero out. Filters and gate
// carry state between samples, so samples must come once each and in order.
constexpr std::string_view plain_option = "plain";
constexpr std::string_view gate_option = "gate=";
constexpr double gate_hysteresis_db = 6.0;

double level_of_dbfs(double dbfs) {
    return std::pow(10.0, dbfs / 20.0);
}

// A gate threshold: a number of decibels (at most 0), or "off" for no gate at all.
std::optional<double> parse_gate(std::string_view text) {
    // Minus infinity makes both thresholds 0: the first nonzero DC-free sample opens the gate, and
    // no peak falls below 0 to close it.
    if (text == "off") return -std::numeric_limits<double>::infinity();
    const std::optional<double> value = parse_decimal(text);
    if (!value || !std::isfinite(*value) || *value > 0.0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<FrontEndOptions> parse_front_end_options(std::string_view options,
                                                       std::string& error) {
    FrontEndOptions result;
    if (options.empty()) return result;
    // In plain,gate=-40 the first comma is at 5, so the next piece starts at 6; it ends at the
    // length, 14, and start becomes 15, which ends the loop. The last of several gates wins.
    for (std::size_t start = 0; start <= options.size();) {
        const std::size_t comma = std::min(options.find(',', start), options.size());
        const std::string_view option = options.substr(start, comma - start);
        start = comma + 1;
        if (option == plain_option) {
            result.plain = true;
        } else if (option.starts_with(gate_option)) {
            const auto gate = parse_gate(option.substr(gate_option.size()));
            if (!gate) {
                error = "the digitizer option " + quote_value(option) +
                        " needs a level in decibels of at most 0, such as gate=-40, or gate=off";
                return std::nullopt;
            }
            result.gate_dbfs = *gate;
        } else {
            error =
                "unknown digitizer option " + quote_value(option) + " (expected plain or gate=DB)";
            return std::nullopt;
        }
    }
    return result;
}

// The coefficients follow the rate so that the corners stay put in hertz: at 48000 Hz dc_pole_ is
// about 0.9974 and zero_pole_ 0.9615. The default gate opens above about 0.0032 and closes below
// 0.0016.
SpeechFilter::SpeechFilter(double sample_rate_hz, const FrontEndOptions& options)
    : plain_(options.plain),
      dc_pole_(1.0 / (1.0 + 2.0 * std::numbers::pi * dc_corner_hz / sample_rate_hz)),
      zero_pole_(std::exp(-2.0 * std::numbers::pi * emphasis_zero_hz / sample_rate_hz)),
      slope_scale_(sample_rate_hz / (2.0 * std::numbers::pi) /
                   std::hypot(emphasis_unity_hz, emphasis_zero_hz)),
      top_smoothing_(1.0 - std::exp(-2.0 * std::numbers::pi * emphasis_top_hz / sample_rate_hz)),
      gate_open_level_(level_of_dbfs(options.gate_dbfs)),
      gate_close_level_(level_of_dbfs(options.gate_dbfs - gate_hysteresis_db)),
      gate_release_(std::exp(-1.0 / (gate_release_s * sample_rate_hz))) {}

double SpeechFilter::next(double sample) {
    sample = std::isfinite(sample) ? std::clamp(sample, -largest_sample, largest_sample) : 0.0;
    const double dc_free = remove_dc(sample);
    if (plain_) return dc_free;
    // Runs even while the gate is closed, so that the filter's state is current when it opens.
    const double emphasised = emphasise(dc_free);
    return gate_passes(dc_free) ? emphasised : 0.0;
}

double SpeechFilter::remove_dc(double sample) {
    // The first sample is taken as the DC level, so an offset does not start with a jump.
    if (!started_) {
        started_ = true;
        dc_previous_input_ = sample;
    }
    dc_previous_output_ = dc_pole_ * (dc_previous_output_ + sample - dc_previous_input_);
    dc_previous_input_ = sample;
    return dc_previous_output_;
}

double SpeechFilter::emphasise(double sample) {
    const double slope = (sample - zero_pole_ * slope_previous_input_) * slope_scale_;
    slope_previous_input_ = sample;
    top_state_ += top_smoothing_ * (slope - top_state_);
    return top_state_;
}

bool SpeechFilter::gate_passes(double dc_free) {
    // A louder sample raises the peak at once, then it decays: from 0.1, silence closes the
    // default gate after about 83 ms. Between the thresholds the gate keeps its state.
    peak_ = std::max(std::abs(dc_free), peak_ * gate_release_);
    if (!gate_open_ && peak_ > gate_open_level_) gate_open_ = true;
    if (gate_open_ && peak_ < gate_close_level_) gate_open_ = false;
    return gate_open_;
}

}  // namespace host
