// The band-limited step table of the speaker synthesis: for each sub-sample position of a step
// of the speaker line, what it adds to each of the output samples that follow (the integral of
// a Kaiser-windowed sinc over each sample period, in fixed point). Built by the compiler, so
// every build renders the same bytes; including this costs a couple of seconds of compiling.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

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

// The low-pass impulse, centred on 0, with the window's scale given once.
inline constexpr double window_scale = constexpr_math::bessel_i0(kaiser_beta);

constexpr double windowed_sinc(double x) {
    namespace m = constexpr_math;
    const double edge = x / half_width;
    if (edge <= -1.0 || edge >= 1.0) return 0.0;
    const double window = m::bessel_i0(kaiser_beta * m::sqrt(1.0 - edge * edge)) / window_scale;
    const double u = 2.0 * cutoff * x;
    const double sinc = (u > -1e-12 && u < 1e-12) ? 1.0 : m::sin(m::pi * u) / (m::pi * u);
    return 2.0 * cutoff * sinc * window;
}

// Simpson's rule needs the impulse at every grid point and every midpoint between two: the
// points -half_width + i / (2 * grid_per_sample). All of them are multiples of 2^-8 below 16 in
// size, so each is exact however it is computed, and the impulse is evaluated once per point.
inline constexpr std::size_t simpson_points = 2 * (grid_points - 1) + 1;
inline constexpr std::size_t centre_point = simpson_points / 2;

constexpr double simpson_x(std::size_t i) {
    return -half_width + static_cast<double>(i) / static_cast<double>(2 * grid_per_sample);
}

// The impulse is even bit for bit: on -x every step of windowed_sinc (sign-symmetric products
// and quotients, a range reduction that truncates toward zero, odd Taylor terms) gives the
// exact negation of its result on x. So only the points up to the centre are evaluated, in
// chunks that are constants of their own: each constant evaluation stays far below the step
// limit of a compiler that counts them (clang's default of 2^20).
inline constexpr std::size_t chunk_points = 256;
inline constexpr std::size_t chunk_count = (centre_point + chunk_points) / chunk_points;
using ImpulseChunk = std::array<double, chunk_points>;

constexpr ImpulseChunk make_impulse_chunk(std::size_t chunk) {
    ImpulseChunk values{};
    for (std::size_t k = 0; k < chunk_points; ++k) {
        const std::size_t i = chunk * chunk_points + k;
        if (i <= centre_point) values[k] = windowed_sinc(simpson_x(i));
    }
    return values;
}

template <std::size_t Chunk>
inline constexpr ImpulseChunk impulse_chunk = make_impulse_chunk(Chunk);

using ImpulsePoints = std::array<double, simpson_points>;

template <std::size_t... Chunk>
constexpr ImpulsePoints join_impulse(std::index_sequence<Chunk...>) {
    ImpulsePoints points{};
    const std::array<const ImpulseChunk*, sizeof...(Chunk)> chunks{&impulse_chunk<Chunk>...};
    for (std::size_t i = 0; i <= centre_point; ++i) {
        const double value = (*chunks[i / chunk_points])[i % chunk_points];
        points[i] = value;
        points[simpson_points - 1 - i] = value;
    }
    return points;
}

inline constexpr ImpulsePoints impulse_points =
    join_impulse(std::make_index_sequence<chunk_count>{});

// The band-limited step: the impulse's integral from -half_width to each grid point
// (Simpson's rule on every grid interval).
using StepCurve = std::array<double, grid_points>;

constexpr StepCurve make_step_curve() {
    StepCurve curve{};
    const double spacing = 1.0 / static_cast<double>(grid_per_sample);
    double sum = 0.0;
    for (std::size_t g = 1; g < grid_points; ++g) {
        const std::size_t a = 2 * (g - 1);
        sum += (impulse_points[a] + 4.0 * impulse_points[a + 1] + impulse_points[a + 2]) * spacing /
               6.0;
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
