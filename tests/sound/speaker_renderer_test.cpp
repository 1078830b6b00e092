// The speaker synthesis: exact lengths, a single step's shape and its DC decay, the same bytes
// however the work is split (and on every run), the spectrum of a square wave, no clipping.
#include "host/sound/speaker_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using host::SpeakerRenderer;
using pcsim::Clocks;
using Pcm = std::vector<std::int16_t>;

// The sample clock of the voice drivers: divisor 72.
constexpr Clocks tick_clocks = 72;
constexpr int step_height = host::blep::step_height;

struct Step {
    Clocks when;
    bool high;
};

// The line as the playback driver drives it: one bit per tick, reported on each change.
std::vector<Step> steps_of_bits(const std::vector<bool>& bits, Clocks start = 0) {
    std::vector<Step> steps;
    bool level = false;
    for (std::size_t k = 0; k < bits.size(); ++k) {
        if (bits[k] == level) continue;
        level = bits[k];
        steps.push_back({start + k * tick_clocks, level});
    }
    return steps;
}

// Voice data bytes, first sample in bit 7.
std::vector<bool> bits_of_bytes(const std::vector<std::uint8_t>& bytes) {
    std::vector<bool> bits;
    for (const std::uint8_t byte : bytes)
        for (int bit = 7; bit >= 0; --bit) bits.push_back(((byte >> bit) & 1) != 0);
    return bits;
}

std::vector<bool> random_bits(std::size_t count, std::uint32_t seed) {
    std::vector<bool> bits(count);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        bits[i] = (state >> 31) != 0;
    }
    return bits;
}

Pcm render_once(const std::vector<Step>& steps, Clocks until) {
    SpeakerRenderer renderer;
    for (const Step& step : steps) renderer.speaker_changed(step.when, step.high);
    Pcm pcm;
    renderer.render_until(until, pcm);
    return pcm;
}

std::uint64_t fnv1a(const Pcm& pcm) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::int16_t sample : pcm) {
        const unsigned value = static_cast<std::uint16_t>(sample);
        for (const unsigned byte : {value & 0xFFu, value >> 8u}) {
            hash ^= byte;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// A stretch of the sound under a Hann window, ready for single-frequency DFTs.
std::vector<double> windowed(const Pcm& pcm, std::size_t from) {
    const std::size_t length = pcm.size() - from;
    std::vector<double> out(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double phase =
            2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(length);
        out[n] = (0.5 - 0.5 * std::cos(phase)) * pcm[from + n];
    }
    return out;
}

double magnitude_at(const std::vector<double>& signal, double frequency_hz) {
    const double step = 2.0 * std::numbers::pi * frequency_hz /
                        static_cast<double>(SpeakerRenderer::sample_rate_hz);
    const std::complex<double> turn = std::polar(1.0, -step);
    std::complex<double> phasor = 1.0;
    std::complex<double> sum = 0.0;
    for (const double sample : signal) {
        sum += sample * phasor;
        phasor *= turn;
    }
    return std::abs(sum);
}

TEST(SpeakerRendererLength, IsTheModelTimeToTheSample) {
    struct Case {
        Clocks until;
        std::size_t samples;
    };
    // floor(T * 48,000 / 1,193,182): one sample lasts 24.858 clocks.
    const Case cases[] = {{0, 0},
                          {24, 0},
                          {25, 1},
                          {1'193'182, 48'000},
                          {1'193'181, 47'999},
                          {1'193'182ull * 3600 + 25, 48'000ull * 3600 + 1}};
    for (const Case& c : cases) {
        SpeakerRenderer renderer;
        Pcm pcm;
        renderer.render_until(c.until, pcm);
        EXPECT_EQ(pcm.size(), c.samples) << "until " << c.until;
        EXPECT_EQ(renderer.samples_rendered(), c.samples);
    }
}

TEST(SpeakerRendererLength, AddsUpOverManyCallsAndNeverGoesBack) {
    SpeakerRenderer renderer;
    Pcm pcm;
    Clocks until = 0;
    std::uint32_t state = 7;
    for (int call = 0; call < 5'000; ++call) {
        state = state * 1664525u + 1013904223u;
        until += state >> 22;  // 0 to 1023 clocks
        renderer.render_until(until, pcm);
        ASSERT_EQ(pcm.size(), host::samples_before(until));
    }
    renderer.render_until(until / 2, pcm);
    EXPECT_EQ(pcm.size(), host::samples_before(until));
}

TEST(SpeakerRendererStep, SilenceIsZero) {
    const Pcm pcm = render_once({}, 1'193'182);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::int16_t s) { return s == 0; }));
}

TEST(SpeakerRendererStep, SettlesWithinTheFilterAndItsDcDecaysToZero) {
    for (const bool high : {true, false}) {
        // A rise from the resting low line, or a fall after the line stood high for a second.
        std::vector<Step> steps;
        Clocks at = 10'000;
        if (!high) {
            steps.push_back({0, true});
            at = 1'193'182;
        }
        steps.push_back({at, high});
        const Pcm pcm = render_once(steps, at + 2 * 1'193'182);
        const int sign = high ? 1 : -1;
        const std::size_t first = host::samples_before(at);
        if (high) {
            for (std::size_t n = 0; n < first; ++n) ASSERT_EQ(pcm[n], 0) << n;
        }
        const std::size_t settled = first + host::blep::taps;
        const double level = sign * pcm[settled] - sign * pcm[first - 1];
        EXPECT_GT(level, 0.95 * step_height) << "high " << high;
        EXPECT_LE(level, 1.0 * step_height) << "high " << high;
        // From there on the leak takes the level back towards 0, never past it.
        for (std::size_t n = settled + 1; n < settled + 5'000; ++n) {
            ASSERT_LE(sign * pcm[n], sign * pcm[n - 1]) << n;
            ASSERT_GE(sign * pcm[n], 0) << n;
        }
        const std::size_t after_100ms = settled + 4'800;
        EXPECT_LE(std::abs(pcm[after_100ms]), step_height / 1000);
        EXPECT_EQ(pcm.back(), 0);
    }
}

TEST(SpeakerRendererStep, OvershootIsNoMoreThanGibbs) {
    // A band-limited step rings past its level by at most the Gibbs 9 %, wherever it falls.
    for (Clocks at = 10'000; at < 10'025; ++at) {
        const Pcm pcm = render_once({{at, true}}, 20'000);
        const auto peak = *std::max_element(pcm.begin(), pcm.end());
        EXPECT_LT(peak, 1.09 * step_height) << at;
    }
}

TEST(SpeakerRendererDeterminism, SameBytesHoweverTheWorkIsSplit) {
    const auto steps = steps_of_bits(random_bits(40'000, 99), 3'000);
    const Clocks end = 3'000 + 40'000 * tick_clocks + 5'000;
    const Pcm whole = render_once(steps, end);

    // Renders in uneven pieces, the steps arriving just before the pieces that need them,
    // some pieces ending exactly at a step.
    SpeakerRenderer renderer;
    Pcm pieces;
    std::size_t next = 0;
    Clocks until = 0;
    std::uint32_t state = 5;
    while (until < end) {
        state = state * 1664525u + 1013904223u;
        until = std::min(end, until + (state >> 21));
        if (next < steps.size() && (state & 1) != 0) until = std::max(until, steps[next].when);
        while (next < steps.size() && steps[next].when <= until) {
            renderer.speaker_changed(steps[next].when, steps[next].high);
            ++next;
        }
        renderer.render_until(until, pieces);
    }
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(render_once(steps, end), whole);
}

TEST(SpeakerRendererDeterminism, KnownBytesForAFixedClip) {
    // The same voice data gives these bytes on every run and every build.
    const auto steps = steps_of_bits(random_bits(16'572, 2024));
    const Pcm pcm = render_once(steps, 1'193'182);
    ASSERT_EQ(pcm.size(), 48'000u);
    EXPECT_EQ(fnv1a(pcm), 3533084295113753958ull);
}

TEST(SpeakerRendererDeterminism, RepeatedLevelsAndLateStepsAreHandled) {
    // A change reported twice counts once.
    EXPECT_EQ(render_once({{1'000, true}, {1'500, true}, {2'000, false}}, 50'000),
              render_once({{1'000, true}, {2'000, false}}, 50'000));

    // A change at a time already rendered is heard at the first sample not yet rendered.
    SpeakerRenderer late;
    Pcm late_pcm;
    late.render_until(10'000, late_pcm);
    late.speaker_changed(5'000, true);
    late.render_until(40'000, late_pcm);
    const std::size_t next_sample = host::samples_before(10'000);
    const Clocks next_sample_start =
        (next_sample * pcsim::timer_input_hz + SpeakerRenderer::sample_rate_hz - 1) /
        SpeakerRenderer::sample_rate_hz;
    EXPECT_EQ(late_pcm, render_once({{next_sample_start, true}}, 40'000));
}

TEST(SpeakerRendererSpectrum, SquareWaveGivesItsFundamental) {
    // Bytes FFh and 00h in turn: 8 samples high, 8 low, a period of 16 ticks.
    std::vector<std::uint8_t> bytes(2'072);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = (i % 2 == 0) ? 0xFF : 0x00;
    const Pcm pcm = render_once(steps_of_bits(bits_of_bytes(bytes)), 1'193'182);
    const double fundamental_hz = static_cast<double>(pcsim::timer_input_hz) / (16.0 * tick_clocks);
    // From 0.1 s on, past the start where the DC level still settles.
    const std::vector<double> signal = windowed(pcm, 4'800);
    const double at_fundamental = magnitude_at(signal, fundamental_hz);
    // A steady square wave has all its sound at multiples of its fundamental; the candidates
    // also lie between them, where a fault such as a wrong period or aliasing would show.
    double strongest_elsewhere = 0.0;
    double strongest_hz = 0.0;
    for (int quarter = 1; quarter * fundamental_hz / 4.0 < 20'000.0; ++quarter) {
        if (quarter == 4) continue;
        const double hz = quarter * fundamental_hz / 4.0;
        const double magnitude = magnitude_at(signal, hz);
        if (magnitude > strongest_elsewhere) {
            strongest_elsewhere = magnitude;
            strongest_hz = hz;
        }
    }
    EXPECT_GT(at_fundamental, 2.0 * strongest_elsewhere) << "strongest elsewhere " << strongest_hz;
    // The third harmonic of a square wave has a third of the fundamental's amplitude.
    const double third = magnitude_at(signal, 3.0 * fundamental_hz);
    EXPECT_NEAR(third / at_fundamental, 1.0 / 3.0, 0.03);
}

TEST(SpeakerRendererHeadroom, NoClippingWhateverTheLineDoes) {
    struct Case {
        const char* name;
        std::vector<bool> bits;
    };
    std::vector<bool> toggling(33'144);
    for (std::size_t k = 0; k < toggling.size(); ++k) toggling[k] = (k % 2) != 0;
    // Bursts of the fastest toggling after the line rested high or low.
    std::vector<bool> bursts;
    for (int burst = 0; burst < 20; ++burst) {
        bursts.insert(bursts.end(), 3'000, burst % 2 == 0);
        for (int k = 0; k < 40; ++k) bursts.push_back(k % 2 == 0);
    }
    const Case cases[] = {
        {"toggling every tick", toggling}, {"random", random_bits(33'144, 1)}, {"bursts", bursts}};
    for (const Case& c : cases) {
        const Clocks end = c.bits.size() * tick_clocks + 10'000;
        const Pcm pcm = render_once(steps_of_bits(c.bits), end);
        const auto [low, high] = std::minmax_element(pcm.begin(), pcm.end());
        EXPECT_GT(*low, -32'768) << c.name;
        EXPECT_LT(*high, 32'767) << c.name;
        EXPECT_GT(*high, step_height / 4) << c.name;
    }
}

TEST(SpeakerRendererThreads, StepsFromOneThreadRenderedOnAnother) {
    const auto steps = steps_of_bits(random_bits(20'000, 17));
    const Clocks end = 20'000 * tick_clocks;
    SpeakerRenderer renderer;
    std::atomic<Clocks> reported{0};
    std::thread producer([&] {
        for (const Step& step : steps) {
            renderer.speaker_changed(step.when, step.high);
            reported.store(step.when, std::memory_order_release);
        }
        reported.store(end, std::memory_order_release);
    });
    // Render only up to what has been reported, as the clock thread renders only time that
    // has passed: the result is then the same as in one thread.
    Pcm pcm;
    Clocks rendered = 0;
    while (rendered < end) {
        const Clocks up_to = reported.load(std::memory_order_acquire);
        if (up_to > rendered) {
            renderer.render_until(up_to, pcm);
            rendered = up_to;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(pcm, render_once(steps, end));
}

}  // namespace
