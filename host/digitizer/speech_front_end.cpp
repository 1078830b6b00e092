// The digitizer's front end: DC removal, emphasis and gate, and the options that choose them.
#include "host/digitizer/speech_front_end.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

#include "host/settings/decimal_number.h"
#include "host/settings/quoted_value.h"

namespace host {

namespace {

// Turns option text into settings and filters samples by them. Each word between commas is matched
// against a table whose entries check the value and store it. The filter then limits a sample and
// removes its DC level, and unless plain is set it also emphasises the sample and gates the
// result. Its state carries over from sample to sample, so one filter serves one signal, fed in
// order.
constexpr double gate_hysteresis_db = 6.0;

// An amplitude ratio, hence 20: -20 dB gives 0.1, and off, being minus infinity, gives exactly 0.
double level_of_dbfs(double dbfs) {
    return std::pow(10.0, dbfs / 20.0);
}

// A number within [lowest, highest], or "off" where `off_allowed`.
std::optional<double> parse_value(std::string_view text, double lowest, double highest,
                                  bool off_allowed) {
    // Returned ahead of the finite check below, which would refuse the infinity that stands for
    // off.
    if (off_allowed && text == "off") return FrontEndOptions::off;
    const std::optional<double> value = parse_decimal(text);
    // A NaN would slip through both range comparisons, so finiteness is tested as well.
    if (!value || !std::isfinite(*value) || *value < lowest || *value > highest)
        return std::nullopt;
    return value;
}

// One option of the setting: its name (with "=" when it takes a value), what its value must be
// (for the message) and how it sets the options; false when the value is not valid.
struct Option {
    std::string_view name;
    std::string_view value_wanted;
    std::function<bool(FrontEndOptions&, std::string_view)> apply;
};

std::function<bool(FrontEndOptions&, std::string_view)> number_into(double FrontEndOptions::*field,
                                                                    double lowest, double highest,
                                                                    bool off_allowed) {
    // Captured by value, because the function outlives this call inside the table. The field is
    // written only when the value is valid.
    return [=](FrontEndOptions& options, std::string_view text) {
        const auto value = parse_value(text, lowest, highest, off_allowed);
        if (value) options.*field = *value;
        return value.has_value();
    };
}

const std::array<Option, 6>& option_table() {
    static const std::array<Option, 6> table{{
        {"plain", "",
         [](FrontEndOptions& options, std::string_view) {
             options.plain = true;
             return true;
         }},
        {"gate=", "a level in decibels of at most 0, such as gate=-40, or gate=off",
         number_into(&FrontEndOptions::gate_dbfs, -200.0, 0.0, true)},
        {"zero=", "the emphasis's corner in hertz from 0 to 1000, such as zero=300",
         number_into(&FrontEndOptions::zero_hz, 0.0, FrontEndOptions::highest_zero_hz, false)},
        {"top=", "a corner in hertz from 1000 to 20000, such as top=6000, or top=off",
         number_into(&FrontEndOptions::top_hz, 1'000.0, 20'000.0, true)},
        {"hysteresis=", "a level in decibels of at most 0, such as hysteresis=-50, or off",
         number_into(&FrontEndOptions::hysteresis_dbfs, -200.0, 0.0, true)},
        {"order=", "1 or 2",
         [](FrontEndOptions& options, std::string_view text) {
             // The text itself is compared, so "1.0" or "01" is refused.
             if (text != "1" && text != "2") return false;
             options.order = text == "1" ? 1 : 2;
             return true;
         }},
    }};
    return table;
}

bool written_as(std::string_view word, const Option& known) {
    // A name ending in "=" matches as a prefix, so "gate=loud" is still a gate option and gets
    // that option's message; "plain" must match whole.
    return known.name.ends_with('=') ? word.starts_with(known.name) : word == known.name;
}

base::Expected<void> apply_option(std::string_view option, FrontEndOptions& result) {
    for (const Option& known : option_table()) {
        if (!written_as(option, known)) continue;
        // What follows the name is the value: "gate=-40" passes "-40", and "plain" passes an empty
        // text.
        if (known.apply(result, option.substr(known.name.size()))) return {};
        return base::failure("the digitizer option " + quote_value(option) + " needs " +
                             std::string(known.value_wanted));
    }
    return base::failure("unknown digitizer option " + quote_value(option) +
                         " (expected plain, gate=DB, zero=HZ, order=N, top=HZ or hysteresis=DB)");
}

}  // namespace

bool looks_like_front_end_option(std::string_view word) {
    // Not std::ranges::any_of: the web edition's libc++ lacks it.
    const auto& table = option_table();
    return std::any_of(table.begin(), table.end(),
                       [word](const Option& known) { return written_as(word, known); });
}

base::Expected<FrontEndOptions> parse_front_end_options(std::string_view options,
                                                        const FrontEndOptions& from) {
    FrontEndOptions result = from;
    // Without this the loop would run once on an empty word and refuse it as unknown.
    if (options.empty()) return result;
    // The bound includes the end, so a trailing comma leaves one last empty word, which is
    // refused. "plain,order=2" has 13 characters: the words start at 0 and 6, and the next start,
    // 14, ends the loop.
    for (std::size_t start = 0; start <= options.size();) {
        const std::size_t comma = std::min(options.find(',', start), options.size());
        auto applied = apply_option(options.substr(start, comma - start), result);
        if (!applied) return base::failure(std::move(applied).error());
        start = comma + 1;
    }
    return result;
}

// The stage count is clamped to the size of the per-stage state array. A zero of 0 Hz makes
// zero_pole_ 1, a plain difference. At 48,000 Hz with the zero at 300 Hz, slope_scale_ is about
// 7.32. With the gate at -50 dB it opens above about 0.0032 and closes below about 0.0016; with
// the gate off both levels are 0.
SpeechFilter::SpeechFilter(double sample_rate_hz, const FrontEndOptions& options)
    : plain_(options.plain),
      stages_(std::clamp(options.order, 1, most_stages)),
      dc_pole_(1.0 / (1.0 + 2.0 * std::numbers::pi * dc_corner_hz / sample_rate_hz)),
      zero_pole_(std::exp(-2.0 * std::numbers::pi * options.zero_hz / sample_rate_hz)),
      slope_scale_(sample_rate_hz / (2.0 * std::numbers::pi) /
                   std::hypot(emphasis_unity_hz, options.zero_hz)),
      top_smoothing_(std::isfinite(options.top_hz)
                         ? 1.0 - std::exp(-2.0 * std::numbers::pi * options.top_hz / sample_rate_hz)
                         : 1.0),
      gate_open_level_(level_of_dbfs(options.gate_dbfs)),
      gate_close_level_(level_of_dbfs(options.gate_dbfs - gate_hysteresis_db)),
      gate_release_(std::exp(-1.0 / (gate_release_s * sample_rate_hz))) {}

double SpeechFilter::next(double sample) {
    // The stages below feed back on themselves, so a single NaN would stay in their state for
    // good.
    sample = std::isfinite(sample) ? std::clamp(sample, -largest_sample, largest_sample) : 0.0;
    const double dc_free = remove_dc(sample);
    if (plain_) return dc_free;
    // Runs even while the gate is closed, so the emphasis has followed the signal when the gate
    // opens.
    const double emphasised = emphasise(dc_free);
    return gate_passes(dc_free) ? emphasised : 0.0;
}

double SpeechFilter::remove_dc(double sample) {
    // The first sample is taken as the DC level, so an offset does not start with a jump.
    if (!started_) {
        started_ = true;
        // A first sample of 0.3 therefore gives 0.3 - 0.3, an output of 0.
        dc_previous_input_ = sample;
    }
    dc_previous_output_ = dc_pole_ * (dc_previous_output_ + sample - dc_previous_input_);
    dc_previous_input_ = sample;
    return dc_previous_output_;
}

double SpeechFilter::emphasise(double sample) {
    for (int stage = 0; stage < stages_; ++stage) {
        const double slope = (sample - zero_pole_ * stage_previous_input_[stage]) * slope_scale_;
        // Each stage keeps its own input, stored before sample becomes the output that feeds the
        // next stage.
        stage_previous_input_[stage] = sample;
        sample = slope;
    }
    // With the top off the smoothing is 1 and the slope passes unchanged.
    top_state_ += top_smoothing_ * (sample - top_state_);
    return top_state_;
}

bool SpeechFilter::gate_passes(double dc_free) {
    // The peak rises at once and decays slowly, so the gate stays open through the zero crossings
    // within a voice. A fall of 6 dB takes about 14 ms.
    peak_ = std::max(std::abs(dc_free), peak_ * gate_release_);
    // Between the two levels the gate keeps its state, so a peak hovering near one level does not
    // make it flutter. With the gate off, the first nonzero peak opens it and no peak can fall
    // below 0 to close it.
    if (!gate_open_ && peak_ > gate_open_level_) gate_open_ = true;
    if (gate_open_ && peak_ < gate_close_level_) gate_open_ = false;
    return gate_open_;
}

LineComparator::LineComparator(const FrontEndOptions& options)
    : plain_(options.plain),
      threshold_(options.plain ? 0.0 : level_of_dbfs(options.hysteresis_dbfs)) {}

}  // namespace host
