// The comparator's high-pass.
#include "host/digitizer/zero_crossing_comparator.h"

#include <numbers>

namespace host {

ZeroCrossingComparator::ZeroCrossingComparator(double sample_rate_hz)
    : pole_(1.0 / (1.0 + 2.0 * std::numbers::pi * corner_hz / sample_rate_hz)) {}

double ZeroCrossingComparator::remove_dc(double sample) {
    if (!started_) {
        started_ = true;
        previous_input_ = sample;
    }
    // A constant input makes the difference zero, so the output shrinks by pole_ with each sample:
    // about 0.985 at 8000 Hz, about 0.997 at 48000 Hz.
    previous_output_ = pole_ * (previous_output_ + sample - previous_input_);
    previous_input_ = sample;
    return previous_output_;
}

}  // namespace host
