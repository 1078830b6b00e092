// The digitizer's front end on synthetic signals: a tone above the gate gives its frequency in
// the line, silence and hiss below it a steady line, a sample that is no number is silence, the
// emphasis has the slope its options give, the comparator's hysteresis holds the line through a
// signal smaller than itself, and the plain comparator follows the sign of the DC-free signal as
// it always did.
#include "host/digitizer/speech_front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

namespace {

using host::FrontEndOptions;
using host::SpeechFilter;
using host::SpeechFrontEnd;

using Signal = std::function<double(int n)>;

Signal tone(double rate_hz, double frequency_hz, double amplitude, double offset = 0.0) {
    return [=](int n) {
        return offset + amplitude * std::sin(2.0 * std::numbers::pi * frequency_hz * n / rate_hz);
    };
}

Signal hiss(double amplitude, unsigned seed = 7) {
    auto noise = std::make_shared<std::mt19937>(seed);
    return [=](int) {
        std::uniform_real_distribution<double> spread(-amplitude, amplitude);
        return spread(*noise);
    };
}

int rising_edges(SpeechFrontEnd& front_end, const Signal& signal, int samples, int from = 0) {
    int edges = 0;
    bool previous = false;
    for (int n = from; n < from + samples; ++n) {
        const bool level = front_end.level(signal(n));
        if (level && !previous) ++edges;
        previous = level;
    }
    return edges;
}

FrontEndOptions plain() {
    FrontEndOptions options;
    options.plain = true;
    return options;
}

FrontEndOptions gated_at(double dbfs) {
    FrontEndOptions options;
    options.gate_dbfs = dbfs;
    return options;
}

FrontEndOptions parsed(const char* text) {
    const auto options = host::parse_front_end_options(text);
    EXPECT_TRUE(options) << text << ": " << options.error();
    return options.value_or(FrontEndOptions{});
}

double dbfs(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}

TEST(SpeechFrontEnd, AToneAboveTheGateGivesItsFrequencyWhateverTheRateAndOffset) {
    struct Case {
        double rate_hz;
        double frequency_hz;
        double amplitude_dbfs;
        double offset;
    };
    const Case cases[] = {{48'000, 440, -10, 0.0},   {48'000, 1'000, -35, 0.4},
                          {16'000, 300, -20, -0.5},  {22'050, 3'000, -40, 0.0},
                          {96'000, 5'000, -30, 0.3}, {8'000, 150, -6, 0.2},
                          {66'288, 2'000, -30, 0.0}, {44'100, 7'000, -45, 0.0}};
    for (const FrontEndOptions& options : {FrontEndOptions{}, plain()}) {
        for (const Case& c : cases) {
            SpeechFrontEnd front_end(c.rate_hz, options);
            const auto one_second = static_cast<int>(c.rate_hz);
            const int edges = rising_edges(
                front_end, tone(c.rate_hz, c.frequency_hz, dbfs(c.amplitude_dbfs), c.offset),
                one_second);
            EXPECT_NEAR(edges, c.frequency_hz, 2.0)
                << (options.plain ? "plain, " : "") << c.frequency_hz << " Hz at " << c.rate_hz
                << " Hz, " << c.amplitude_dbfs << " dBFS, offset " << c.offset;
        }
    }
}

TEST(SpeechFrontEnd, SilenceAndHissBelowTheGateGiveASteadyLine) {
    const double rate_hz = 48'000;
    struct Case {
        const char* what;
        Signal signal;
    };
    const Case cases[] = {{"digital silence", [](int) { return 0.0; }},
                          {"a steady offset", [](int) { return 0.6; }},
                          {"a negative offset", [](int) { return -0.7; }},
                          {"hiss at -80 dBFS", hiss(dbfs(-80))},
                          {"hiss at -80 dBFS on an offset",
                           [noise = hiss(dbfs(-80), 3)](int n) { return 0.3 + noise(n); }},
                          {"a 50 Hz hum at -60 dBFS", tone(rate_hz, 50, dbfs(-60))},
                          {"hiss at -60 dBFS", hiss(dbfs(-60))}};
    for (const Case& c : cases) {
        SpeechFrontEnd front_end(rate_hz, gated_at(-50));
        EXPECT_EQ(rising_edges(front_end, c.signal, 2 * 48'000), 0) << c.what;
    }
    // The plain comparator turns the same hiss into loud noise: what the gate is for.
    SpeechFrontEnd plain_front_end(rate_hz, plain());
    EXPECT_GT(rising_edges(plain_front_end, hiss(dbfs(-80)), 48'000), 5'000);
}

TEST(SpeechFrontEnd, TheGateThresholdChoosesWhatIsHeard) {
    // A tone at -40 dBFS passes a gate at -50 dB, not one at -30.
    const double rate_hz = 44'100;
    const Signal quiet_tone = tone(rate_hz, 1'000, dbfs(-40));
    SpeechFrontEnd open_gate(rate_hz, gated_at(-50));
    SpeechFrontEnd closed_gate(rate_hz, gated_at(-30));
    SpeechFrontEnd no_gate(rate_hz, gated_at(-std::numeric_limits<double>::infinity()));
    EXPECT_NEAR(rising_edges(open_gate, quiet_tone, 44'100), 1'000, 2);
    EXPECT_EQ(rising_edges(closed_gate, quiet_tone, 44'100), 0);
    EXPECT_GT(rising_edges(no_gate, hiss(dbfs(-80)), 44'100), 5'000);
}

TEST(SpeechFrontEnd, TheLineStopsSoonAfterTheVoiceDoes) {
    // Half a second of tone, then silence: the gate closes within a few release times, and
    // the line then stays where it was.
    const double rate_hz = 16'000;
    const Signal tone_then_silence = [sound = tone(rate_hz, 500, 0.3)](int n) {
        return n < 8'000 ? sound(n) : 0.0;
    };
    SpeechFrontEnd front_end(rate_hz, gated_at(-50));
    EXPECT_NEAR(rising_edges(front_end, tone_then_silence, 8'000), 250, 2);
    const int tail_samples = static_cast<int>(0.2 * rate_hz);
    bool held = false;
    for (int n = 8'000; n < 8'000 + tail_samples; ++n) held = front_end.level(tone_then_silence(n));
    for (int n = 8'000 + tail_samples; n < 24'000 + tail_samples; ++n)
        ASSERT_EQ(front_end.level(tone_then_silence(n)), held) << n;
}

TEST(SpeechFrontEnd, ASampleThatIsNoNumberIsSilenceAndTheFiltersStayFinite) {
    const double rate_hz = 22'050;
    const double not_finite[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};
    for (const FrontEndOptions& options : {FrontEndOptions{}, plain()}) {
        for (const double bad : not_finite) {
            // A tone with one bad sample in it, then a run of them, goes on after each.
            const Signal sound = tone(rate_hz, 400, 0.3);
            const Signal spoiled = [=](int n) {
                return n == 1'000 || (n >= 5'000 && n < 5'100) ? bad : sound(n);
            };
            SpeechFilter filter(rate_hz, options);
            for (int n = 0; n < 22'050; ++n)
                ASSERT_TRUE(std::isfinite(filter.next(spoiled(n)))) << bad << " at " << n;
            SpeechFrontEnd front_end(rate_hz, options);
            rising_edges(front_end, spoiled, 6'000);
            EXPECT_NEAR(rising_edges(front_end, spoiled, 22'050, 6'000), 400, 2)
                << (options.plain ? "plain, " : "") << bad;
            // Nothing but bad samples is silence: a steady line.
            SpeechFrontEnd silent(rate_hz, options);
            EXPECT_EQ(rising_edges(
                          silent, [=](int) { return bad; }, 22'050),
                      0);
        }
    }
}

TEST(SpeechFrontEnd, WildSamplesDoNotHoldTheFiltersOffForLong) {
    // One sample far beyond full scale, then a quiet tone: heard again within 0.1 s.
    const double rate_hz = 48'000;
    const Signal sound = tone(rate_hz, 800, dbfs(-30));
    const Signal spiked = [=](int n) { return n == 100 ? 1e30 : sound(n); };
    SpeechFrontEnd front_end(rate_hz, FrontEndOptions{});
    rising_edges(front_end, spiked, 4'800);
    EXPECT_NEAR(rising_edges(front_end, spiked, 48'000, 4'800), 800, 2);
}

TEST(SpeechFilter, PlainIsTheDcFreeSignalAndForgetsAJumpingLevel) {
    // A microphone's bias that moves: the step shows, then fades below the signal again.
    SpeechFilter filter(48'000.0, plain());
    for (int n = 0; n < 48'000; ++n) filter.next(0.0);
    double after_jump = filter.next(0.5);
    EXPECT_NEAR(after_jump, 0.5, 0.01);
    for (int n = 0; n < 4'800; ++n) after_jump = filter.next(0.5);  // 0.1 s
    EXPECT_LT(std::abs(after_jump), 0.5 * std::exp(-10.0));
}

TEST(SpeechFilter, TheEmphasisHasTheSlopeItsOptionsGiveAtEveryRate) {
    // The peak level of a steady tone after the filter, relative to the tone's own: unity at
    // 1 kHz whatever the rate; flat below the zero, then rising at 6 dB per octave a stage (a
    // first difference from 0 Hz), and flat again above the top's corner.
    struct Case {
        const char* options;
        double rate_hz;
        double frequency_hz;
        double gain;
    };
    const Case cases[] = {
        {"zero=300,top=6000", 48'000, 50, 0.29},   {"zero=300,top=6000", 48'000, 250, 0.37},
        {"zero=300,top=6000", 48'000, 1'000, 1.0}, {"zero=300,top=6000", 48'000, 3'000, 2.6},
        {"zero=300,top=6000", 16'000, 250, 0.37},  {"zero=300,top=6000", 22'050, 3'000, 2.6},
        {"zero=0,top=off", 48'000, 100, 0.1},      {"zero=0,top=off", 48'000, 1'000, 1.0},
        {"zero=0,top=off", 16'000, 3'000, 2.83},   {"zero=0,top=off", 44'100, 250, 0.25},
        {"zero=0,order=2", 48'000, 250, 0.0625},   {"zero=0,order=2", 48'000, 2'000, 4.0},
        {"zero=0,order=2", 22'050, 1'000, 1.0},    {"zero=1000,top=off", 48'000, 100, 0.71},
        {"zero=1000,top=off", 48'000, 4'000, 2.9}, {"zero=0,top=2000", 48'000, 8'000, 1.9}};
    for (const Case& c : cases) {
        FrontEndOptions options = parsed(c.options);
        options.gate_dbfs = FrontEndOptions::off;
        SpeechFilter filter(c.rate_hz, options);
        const Signal sound = tone(c.rate_hz, c.frequency_hz, 0.1);
        double peak = 0.0;
        const auto samples = static_cast<int>(c.rate_hz);
        for (int n = 0; n < samples; ++n) {
            const double out = filter.next(sound(n));
            if (n > samples / 2) peak = std::max(peak, std::abs(out));
        }
        EXPECT_NEAR(peak / 0.1, c.gain, 0.12 * c.gain)
            << c.options << ": " << c.frequency_hz << " Hz at " << c.rate_hz;
    }
}

TEST(LineComparator, HysteresisHoldsTheLineThroughASignalSmallerThanItself) {
    // A 1 kHz tone at -40 dBFS into the comparator: it changes the line through a hysteresis
    // of -50 dB, not one of -30; and hiss at -55 dBFS on it makes no extra edges with the
    // hysteresis, as it does at zero.
    const double rate_hz = 48'000;
    const Signal sound = tone(rate_hz, 1'000, dbfs(-40));
    const Signal noisy = [sound, noise = hiss(dbfs(-55))](int n) { return sound(n) + noise(n); };
    const auto edges = [](const char* options, const Signal& signal) {
        host::LineComparator comparator(parsed(options));
        int rising = 0;
        bool previous = false;
        for (int n = 0; n < 48'000; ++n) {
            const bool level = comparator.decide(signal(n));
            rising += level && !previous ? 1 : 0;
            previous = level;
        }
        return rising;
    };
    EXPECT_NEAR(edges("hysteresis=-50", sound), 1'000, 1);
    EXPECT_EQ(edges("hysteresis=-30", sound), 0);
    EXPECT_NEAR(edges("hysteresis=-50", noisy), 1'000, 1);
    EXPECT_GT(edges("hysteresis=off", noisy), 1'100);
    // The plain comparator has none: it follows the sign.
    EXPECT_GT(edges("plain,hysteresis=-50", noisy), 1'100);
}

TEST(FrontEndOptions, ParsedFromTheSettingsEnd) {
    struct Case {
        const char* text;
        bool valid;
        std::function<void(FrontEndOptions&)> change;  // from the defaults
    };
    const auto none = [](FrontEndOptions&) {};
    const double off = FrontEndOptions::off;
    const Case cases[] = {
        {"", true, none},
        {"plain", true, [](FrontEndOptions& o) { o.plain = true; }},
        {"gate=-40", true, [](FrontEndOptions& o) { o.gate_dbfs = -40; }},
        {"gate=-62.5,plain", true,
         [](FrontEndOptions& o) {
             o.gate_dbfs = -62.5;
             o.plain = true;
         }},
        {"gate=off", true, [=](FrontEndOptions& o) { o.gate_dbfs = off; }},
        {"gate=0", true, [](FrontEndOptions& o) { o.gate_dbfs = 0; }},
        {"zero=0", true, [](FrontEndOptions& o) { o.zero_hz = 0; }},
        {"zero=1000,order=2", true,
         [](FrontEndOptions& o) {
             o.zero_hz = 1'000;
             o.order = 2;
         }},
        {"order=1,zero=250.5", true,
         [](FrontEndOptions& o) {
             o.order = 1;
             o.zero_hz = 250.5;
         }},
        {"top=6000", true, [](FrontEndOptions& o) { o.top_hz = 6'000; }},
        {"top=off", true, [=](FrontEndOptions& o) { o.top_hz = off; }},
        {"hysteresis=-45", true, [](FrontEndOptions& o) { o.hysteresis_dbfs = -45; }},
        {"hysteresis=off,gate=-50,gate=-55", true,
         [=](FrontEndOptions& o) {
             o.hysteresis_dbfs = off;
             o.gate_dbfs = -55;
         }},
        {"gate=3", false, none},
        {"gate=", false, none},
        {"gate=-4x", false, none},
        {"gate=nan", false, none},
        {"zero=-1", false, none},
        {"zero=1001", false, none},
        {"zero=off", false, none},
        {"order=3", false, none},
        {"order=0", false, none},
        {"order=1.0", false, none},
        {"top=999", false, none},
        {"top=inf", false, none},
        {"hysteresis=1", false, none},
        {"hysteresis", false, none},
        {"Plain", false, none},
        {"plain=1", false, none},
        {"plain,", false, none},
        {",plain", false, none},
        {"loud", false, none}};
    for (const Case& c : cases) {
        const auto options = host::parse_front_end_options(c.text);
        EXPECT_EQ(options.has_value(), c.valid) << c.text;
        if (!options) {
            const std::string& error = options.error();
            EXPECT_NE(error, "") << c.text;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            continue;
        }
        FrontEndOptions expected;
        c.change(expected);
        EXPECT_EQ(options->plain, expected.plain) << c.text;
        EXPECT_EQ(options->gate_dbfs, expected.gate_dbfs) << c.text;
        EXPECT_EQ(options->zero_hz, expected.zero_hz) << c.text;
        EXPECT_EQ(options->order, expected.order) << c.text;
        EXPECT_EQ(options->top_hz, expected.top_hz) << c.text;
        EXPECT_EQ(options->hysteresis_dbfs, expected.hysteresis_dbfs) << c.text;
    }
}

}  // namespace
