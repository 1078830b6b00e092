// How many times faster than real time the speaker synthesis runs, fed as the real-time clock
// feeds it: the line's changes of each half-millisecond batch, then the batch rendered. The
// "x_realtime" counter is seconds of sound per second of processor time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "host/sound/speaker_renderer.h"

namespace {

using pcsim::Clocks;

constexpr Clocks tick_clocks = 72;
constexpr double tick_rate_hz = static_cast<double>(pcsim::timer_input_hz) / tick_clocks;
constexpr Clocks batch_clocks = pcsim::timer_input_hz / 2000;
constexpr double clip_seconds = 10.0;

struct Step {
    Clocks when;
    bool high;
};

// One bit per tick of the voice drivers' sample clock, as the speaker line plays it.
std::vector<Step> steps_of(const std::vector<bool>& bits) {
    std::vector<Step> steps;
    bool level = false;
    for (std::size_t k = 0; k < bits.size(); ++k) {
        if (bits[k] == level) continue;
        level = bits[k];
        steps.push_back({k * tick_clocks, level});
    }
    return steps;
}

// A 1-bit voice as a zero-crossing digitizer takes it: syllables of a voiced sound (a 120 Hz
// pulse through three formants) parted by hissing consonants (noise that toggles the line at
// up to the full 16.5 kHz), and short pauses of a faint noise floor.
std::vector<bool> voice_bits(double seconds) {
    const auto ticks = static_cast<std::size_t>(seconds * tick_rate_hz);
    std::vector<bool> bits(ticks);
    std::uint32_t noise_state = 12345;
    const auto noise = [&] {
        noise_state = noise_state * 1664525u + 1013904223u;
        return static_cast<double>(noise_state >> 8) / (1 << 24) - 0.5;
    };
    constexpr double formants_hz[] = {700.0, 1'220.0, 2'600.0};
    for (std::size_t k = 0; k < ticks; ++k) {
        const double t = static_cast<double>(k) / tick_rate_hz;
        const double syllable = std::fmod(t, 0.25) / 0.25;  // four syllables a second
        double sample = 0.0;
        if (syllable < 0.65) {
            for (int harmonic = 1; harmonic * 120.0 < 4'000.0; ++harmonic) {
                const double hz = harmonic * 120.0;
                double gain = 0.0;
                for (const double formant : formants_hz)
                    gain += 1.0 / (1.0 + std::pow((hz - formant) / 150.0, 2.0));
                sample += gain / harmonic * std::sin(2.0 * std::numbers::pi * hz * t);
            }
            sample += 0.05 * noise();
        } else if (syllable < 0.85) {
            sample = noise();
        } else {
            sample = 0.01 * noise();
        }
        bits[k] = sample > 0.0;
    }
    return bits;
}

std::vector<bool> fastest_toggling(double seconds) {
    std::vector<bool> bits(static_cast<std::size_t>(seconds * tick_rate_hz));
    for (std::size_t k = 0; k < bits.size(); ++k) bits[k] = (k % 2) != 0;
    return bits;
}

void render_clip(benchmark::State& state, const std::vector<Step>& steps) {
    const auto end = static_cast<Clocks>(clip_seconds * static_cast<double>(pcsim::timer_input_hz));
    std::vector<std::int16_t> pcm;
    pcm.reserve(static_cast<std::size_t>(clip_seconds * 48'000) + 1);
    for (auto _ : state) {
        host::SpeakerRenderer renderer;
        pcm.clear();
        std::size_t next = 0;
        for (Clocks until = batch_clocks; until < end + batch_clocks; until += batch_clocks) {
            while (next < steps.size() && steps[next].when < until) {
                renderer.speaker_changed(steps[next].when, steps[next].high);
                ++next;
            }
            renderer.render_until(until, pcm);
        }
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] = benchmark::Counter(
        clip_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["changes_per_s"] = static_cast<double>(steps.size()) / clip_seconds;
}

void BM_RenderVoice(benchmark::State& state) {
    static const std::vector<Step> steps = steps_of(voice_bits(clip_seconds));
    render_clip(state, steps);
}

void BM_RenderFastestToggling(benchmark::State& state) {
    static const std::vector<Step> steps = steps_of(fastest_toggling(clip_seconds));
    render_clip(state, steps);
}

void BM_RenderSilence(benchmark::State& state) {
    render_clip(state, {});
}

BENCHMARK(BM_RenderVoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFastestToggling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSilence)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
