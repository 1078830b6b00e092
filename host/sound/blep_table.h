// The band-limited step table of the speaker synthesis: for each sub-sample position of a step
// of the speaker line, what it adds to each of the output samples that follow (the integral of
// a Kaiser-windowed sinc over each sample period, in fixed point). Built by the compiler, so
// every build renders the same bytes; including this costs a couple of seconds of compiling.
#pragma once

#include <array>

#include "host/sound/blep_kernel.h"
#include "host/sound/constexpr_math.h"

namespace host::blep {

using Phase = std::array<std::int32_t, taps>;
using Table = std::array<Phase, phases>;

namespace detail {

// The integral of the impulse is tabulated on a grid of half a phase: every step position,
// (phase + 0.5) / phases into its sample, then lands on a grid point.
inline constexpr std::size_t grid_per_sample = 2 * phases;
inline constexpr std::size_t grid_points =
    static_cast<std::size_t>(2.0 * half_width) * grid_per_sample + 1;

// The low-pass impulse, centred on 0.
constexpr double windowed_sinc(double x) {
    namespace m = constexpr_math;
    const double edge = x / half_width;
    if (edge <= -1.0 || edge >= 1.0) return 0.0;
    const double window =
        m::bessel_i0(kaiser_beta * m::sqrt(1.0 - edge * edge)) / m::bessel_i0(kaiser_beta);
    const double u = 2.0 * cutoff * x;
    const double sinc = (u > -1e-12 && u < 1e-12) ? 1.0 : m::sin(m::pi * u) / (m::pi * u);
    return 2.0 * cutoff * sinc * window;
}

// The band-limited step: the impulse's integral from -half_width to each grid point
// (Simpson's rule on every grid interval).
using StepCurve = std::array<double, grid_points>;

constexpr StepCurve make_step_curve() {
    StepCurve curve{};
    const double spacing = 1.0 / static_cast<double>(grid_per_sample);
    double sum = 0.0;
    for (std::size_t g = 1; g < grid_points; ++g) {
        const double a = -half_width + static_cast<double>(g - 1) * spacing;
        const double b = a + spacing;
        sum += (windowed_sinc(a) + 4.0 * windowed_sinc((a + b) / 2.0) + windowed_sinc(b)) *
               spacing / 6.0;
        curve[g] = sum;
    }
    return curve;
}

// The step curve at grid index g, where g may lie before or after the curve.
constexpr double step_at(const StepCurve& curve, std::int64_t g) {
    if (g <= 0) return 0.0;
    if (g >= static_cast<std::int64_t>(grid_points)) return curve[grid_points - 1];
    return curve[static_cast<std::size_t>(g)];
}

// One phase: what a step at (phase + 0.5) / phases of a sample adds to each of the next 32
// samples, so that summing them gives the band-limited step sampled exactly, half_width - 1
// samples late. The taps add up to exactly one step, so a settled step has exactly its height
// and the sum never drifts.
constexpr Phase make_phase(const StepCurve& curve, std::size_t phase) {
    const double total = curve[grid_points - 1];
    Phase out{};
    std::int64_t sum = 0;
    std::size_t peak = 0;
    for (std::size_t k = 0; k < taps; ++k) {
        // Sample k after the step's own ends at grid index (k + 1) * grid_per_sample - (2p + 1).
        const auto end = static_cast<std::int64_t>((k + 1) * grid_per_sample) -
                         static_cast<std::int64_t>(2 * phase + 1);
        const double share =
            (step_at(curve, end) - step_at(curve, end - std::int64_t{grid_per_sample})) / total;
        out[k] = static_cast<std::int32_t>(
            constexpr_math::round_to_int(share * static_cast<double>(step_units)));
        sum += out[k];
        if (out[k] > out[peak]) peak = k;
    }
    out[peak] += static_cast<std::int32_t>(step_units - sum);
    return out;
}

constexpr Table make_table() {
    const StepCurve curve = make_step_curve();
    Table table{};
    for (std::size_t p = 0; p < phases; ++p) table[p] = make_phase(curve, p);
    return table;
}

}  // namespace detail

inline constexpr Table table = detail::make_table();

}  // namespace host::blep
