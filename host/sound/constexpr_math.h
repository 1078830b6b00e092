// Elementary functions evaluated by the compiler, so that tables built from them are the same
// bits on every compiler, library and run: only IEEE additions, multiplications and divisions.
#pragma once

#include <cstdint>

namespace host::constexpr_math {

inline constexpr double pi = 3.14159265358979323846;

// sin(x) for any finite x: reduced to [-pi, pi], then a Taylor series, whose terms there fall
// below the last bit long before the 40th.
constexpr double sin(double x) {
    const double turns = x / (2.0 * pi);
    const auto whole = static_cast<std::int64_t>(turns < 0 ? turns - 0.5 : turns + 0.5);
    const double reduced = x - static_cast<double>(whole) * 2.0 * pi;
    double term = reduced;
    double sum = reduced;
    for (int n = 1; n < 40; ++n) {
        term *= -reduced * reduced / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

constexpr double cos(double x) {
    return sin(x + pi / 2.0);
}

// Square root of x >= 0 by Newton's iteration from a start above the root.
constexpr double sqrt(double x) {
    if (x <= 0.0) return 0.0;
    double root = x > 1.0 ? x : 1.0;
    for (int i = 0; i < 200; ++i) {
        const double next = 0.5 * (root + x / root);
        if (next >= root) break;
        root = next;
    }
    return root;
}

// The modified Bessel function of the first kind, order 0, for the Kaiser window (x up to ~20).
constexpr double bessel_i0(double x) {
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 60; ++k) {
        const double ratio = x / (2.0 * static_cast<double>(k));
        term *= ratio * ratio;
        sum += term;
    }
    return sum;
}

// Nearest integer, halves away from zero.
constexpr std::int64_t round_to_int(double x) {
    return static_cast<std::int64_t>(x < 0 ? x - 0.5 : x + 0.5);
}

}  // namespace host::constexpr_math
