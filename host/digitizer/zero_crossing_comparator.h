// The digitizer's comparator, as a zero-crossing digitizer on the CTS line works: the signal
// loses its DC level in a gentle high-pass, and CTS is set while what is left is above zero.
#pragma once

namespace host {

class ZeroCrossingComparator {
  public:
    // Below this the high-pass takes the signal away: well under the voice band, high enough
    // to follow a drifting microphone bias within a fraction of a second.
    static constexpr double corner_hz = 20.0;

    explicit ZeroCrossingComparator(double sample_rate_hz);

    // The next sample with the DC level removed (one-pole high-pass). The first sample is
    // taken as the DC level, so an offset in the signal does not start with a jump.
    double remove_dc(double sample);

    // The comparator's decision on a sample with its DC level removed.
    static bool above_zero(double dc_removed) { return dc_removed > 0.0; }

    // Both at once: the CTS level for the next sample.
    bool level(double sample) { return above_zero(remove_dc(sample)); }

  private:
    double pole_;
    double previous_input_ = 0.0;
    double previous_output_ = 0.0;
    bool started_ = false;
};

}  // namespace host
