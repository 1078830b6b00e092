// The encoders for files on small signals: every bit decided comes out, in order, whatever the
// look-ahead; silence holds the line; and through the ear they weigh by, their bits are nearer
// to the speech than the comparator's.
#include "host/digitizer/shaped_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tools/clipconv/clip_timing.h"

namespace {

using host::Encoder;
using host::ShapedEncoder;

// Bits as +-1.
std::vector<double> levels_of(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    // Bit k is in byte k / 8, the highest bit first: a byte of 0xA0 reads as 1, -1, 1 and then
    // five times -1. The count leaves out the padding of the last byte and must not exceed the
    // bits there are.
    std::vector<double> levels;
    for (std::size_t k = 0; k < count; ++k)
        levels.push_back((bytes[k / 8] >> (7 - k % 8)) & 1 ? 1.0 : -1.0);
    return levels;
}

// The order of the two finish calls matters: the encoder first hands over the bits it still holds
// back for its look-ahead, and then the packer completes the last byte. The other way round those
// bits would come after the padding.
std::vector<double> encode(Encoder encoder, int depth, const std::vector<double>& target) {
    ShapedEncoder shaped(encoder, depth, clipconv::clip_rate_hz);
    host::BitPacker packer;
    for (const double value : target) shaped.decide(value, packer);
    shaped.finish(packer);
    packer.finish();
    return levels_of(packer.bytes(), target.size());
}

std::vector<double> compare(const std::vector<double>& target) {
    std::vector<double> levels;
    // A value of exactly zero counts as low, so silence becomes a steady -1.
    for (const double value : target) levels.push_back(value > 0.0 ? 1.0 : -1.0);
    return levels;
}

// A vowel-like sound: a 150 Hz voice with formants near 700 Hz and 2,300 Hz, its loudness
// moving with the syllables.
std::vector<double> vowels(double seconds) {
    std::vector<double> signal;
    const double rate = clipconv::clip_rate_hz;
    // The time starts from zero on each call, so calls with the same length return the same
    // samples. The tests below rely on that when they build a signal from separate pieces.
    for (int n = 0; n < static_cast<int>(seconds * rate); ++n) {
        const double t = n / rate;
        // The absolute value of a 3 Hz sine peaks six times a second, and the loudness moves
        // between 0.2 and 1 without ever reaching silence.
        const double loudness = 0.2 + 0.8 * std::abs(std::sin(2.0 * std::numbers::pi * 3.0 * t));
        double sum = 0.0;
        for (const auto& [hz, level] :
             {std::pair{150.0, 0.3}, {700.0, 1.0}, {2'250.0, 0.5}, {2'400.0, 0.4}, {3'300.0, 0.2}})
            sum += level * std::sin(2.0 * std::numbers::pi * hz * t + hz);
        // The factor keeps the signal below 0.024, far under the bits' level of 1, so an encoder
        // has to bring the speech up to a level of its own before the two can be compared.
        signal.push_back(0.01 * loudness * sum);
    }
    return signal;
}

// The speech band as heard: both signals through a 300 Hz to 3.4 kHz band-pass, then the
// correlation of the two.
double heard_likeness(const std::vector<double>& bits, const std::vector<double>& speech) {
    const double rate = clipconv::clip_rate_hz;
    const auto band = [rate](const std::vector<double>& in) {
        // Both constants belong to one-pole filters, where exp(-2π f / rate) is the share of the
        // state kept from one sample to the next. The low-pass is run twice for a steeper fall
        // above 3.4 kHz, and the high-pass runs once and removes a constant level.
        const double low = std::exp(-2.0 * std::numbers::pi * 300.0 / rate);
        const double high = 1.0 - std::exp(-2.0 * std::numbers::pi * 3'400.0 / rate);
        std::vector<double> out;
        double smooth1 = 0.0, smooth2 = 0.0, previous = 0.0, dc_free = 0.0;
        for (const double x : in) {
            smooth1 += high * (x - smooth1);
            smooth2 += high * (smooth1 - smooth2);
            dc_free = low * (dc_free + smooth2 - previous);
            previous = smooth2;
            out.push_back(dc_free);
        }
        return out;
    };
    const auto a = band(bits);
    const auto b = band(speech);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    // The first tenth is left out while the filters settle. Both inputs must have the same length,
    // since the index runs over the first one's samples.
    for (std::size_t n = a.size() / 10; n < a.size(); ++n) {
        ab += a[n] * b[n];
        aa += a[n] * a[n];
        bb += b[n] * b[n];
    }
    // Dividing by both powers makes the scale drop out, so bits of 1 can be held against speech of
    // 0.01. The result is 1 for the same shape and near 0 for unrelated signals; two silent inputs
    // would give no number.
    return ab / std::sqrt(aa * bb);
}

struct Choice {
    const char* name;
    Encoder encoder;
    int depth;
};
// The order matters to the test that compares errors: feedback2 stands before the trellis entries
// and depth 4 before the deeper ones, because their results are kept as limits for those that
// follow.
const Choice shaped_encoders[] = {{"feedback1", Encoder::feedback1, 1},
                                  {"feedback2", Encoder::feedback2, 1},
                                  {"trellis 4", Encoder::trellis, 4},
                                  {"trellis 8", Encoder::trellis, 8},
                                  {"trellis 16", Encoder::trellis, 16}};

TEST(ShapedEncoder, EveryBitComesOutWhateverTheLookAhead) {
    // A sound, silence, the sound again, of lengths around the look-ahead and a byte; after
    // finish, a marker pushed by hand must follow exactly as many bits as were decided.
    const std::vector<double> marker{1, -1, 1, 1, -1, -1, 1, -1};
    for (const Choice& choice : shaped_encoders) {
        for (const std::size_t length : {1u, 3u, 4u, 15u, 16u, 17u, 1'000u}) {
            std::vector<double> target = vowels(0.1);
            // A tenth of a second is about 1,657 samples, more than the longest length tried, so
            // this shortens the signal and does not pad it with zeros.
            target.resize(length);
            std::vector<double> with_silence = target;
            // Twenty zeros are more than the deepest look-ahead of 16, so the encoder sees nothing
            // but silence for a while before the sound returns.
            with_silence.insert(with_silence.end(), 20, 0.0);
            with_silence.insert(with_silence.end(), target.begin(), target.end());
            ShapedEncoder shaped(choice.encoder, choice.depth, clipconv::clip_rate_hz);
            host::BitPacker packer;
            for (const double value : with_silence) shaped.decide(value, packer);
            shaped.finish(packer);
            for (const double level : marker) packer.push(level > 0.0);
            packer.finish();
            const auto bits = levels_of(packer.bytes(), with_silence.size() + marker.size());
            // Adding 7 before the division rounds up to whole bytes: for a length of 3 there are 3
            // + 20 + 3 + 8 = 34 bits, which take 5 bytes.
            EXPECT_EQ(packer.bytes().size(), (with_silence.size() + marker.size() + 7) / 8)
                << choice.name << ", " << length;
            // One bit lost or added by the encoder would shift the marker, and its uneven pattern
            // would no longer match in the last eight places.
            EXPECT_EQ(std::vector<double>(bits.end() - 8, bits.end()), marker)
                << choice.name << ", " << length;
        }
    }
}

TEST(ShapedEncoder, SilenceHoldsTheLineAndTheSoundComesBackAfterIt) {
    for (const Choice& choice : shaped_encoders) {
        std::vector<double> target = vowels(0.2);
        const std::size_t sound = target.size();
        target.insert(target.end(), 2'000, 0.0);
        const auto tail = vowels(0.2);
        target.insert(target.end(), tail.begin(), tail.end());
        const auto bits = encode(choice.encoder, choice.depth, target);
        // The level held may be high or low, whichever the first silent sample got. What must not
        // happen is a change during the 2,000 samples.
        for (std::size_t k = sound + 1; k < sound + 2'000; ++k)
            ASSERT_EQ(bits[k], bits[sound]) << choice.name << " at " << k;
        const std::vector<double> after(bits.begin() + static_cast<long>(sound + 2'000),
                                        bits.end());
        // The likeness is taken over the second sound alone, so an encoder that stayed stuck after
        // the silence could not hide behind the first one.
        EXPECT_GT(heard_likeness(after, tail), 0.5) << choice.name;
    }
}

// What the encoders minimise: the error between the bits and the speech brought to its steady
// level, through the ear of `poles` poles.
double weighed_error(const std::vector<double>& bits, const std::vector<double>& speech,
                     int poles) {
    const double rate = clipconv::clip_rate_hz;
    const double ear =
        1.0 - std::exp(-2.0 * std::numbers::pi * ShapedEncoder::ear_corner_hz / rate);
    const double follow = 1.0 - std::exp(-1.0 / (ShapedEncoder::level_time_s * rate));
    double power = 0.0, total = 0.0;
    double state[2] = {};
    for (std::size_t n = 0; n < bits.size(); ++n) {
        // The power is updated before it is divided by, so a first sample other than zero gives a
        // finite quotient. Speech that begins with exact zeros would divide zero by zero, and the
        // total would no longer be a number.
        power += follow * (speech[n] * speech[n] - power);
        double error = bits[n] - ShapedEncoder::speech_level * speech[n] / std::sqrt(power);
        // Each pole's output becomes the next one's input, so two poles weaken high frequencies
        // more steeply than one. The state has room for two.
        for (int pole = 0; pole < poles; ++pole) {
            state[pole] += ear * (error - state[pole]);
            error = state[pole];
        }
        total += error * error;
    }
    return total;
}

TEST(ShapedEncoder, FindsBitsNearerThroughItsEarThanTheComparatorAndTheNearerTheFurtherItLooks) {
    const auto speech = vowels(1.0);
    const auto compared = compare(speech);
    double feedback2 = 0.0, shallow = 0.0;
    for (const Choice& choice : shaped_encoders) {
        // Each encoder is judged through the ear with its own number of poles, and the
        // comparator's bits are weighed through the same one. Errors from different numbers of
        // poles must not be compared with each other.
        const int poles = choice.encoder == Encoder::feedback1 ? 1 : 2;
        const double error =
            weighed_error(encode(choice.encoder, choice.depth, speech), speech, poles);
        // The comparator's error has to be beaten by at least 3 %, so a chance difference is not
        // enough.
        EXPECT_LT(error, 0.97 * weighed_error(compared, speech, poles)) << choice.name;
        if (choice.encoder == Encoder::feedback2) feedback2 = error;
        if (choice.depth == 4) shallow = error;
        if (choice.encoder == Encoder::trellis) {
            EXPECT_LT(error, feedback2) << choice.name;
        }
        if (choice.depth > 4) {
            // A longer look-ahead may come out up to 1 % worse than depth 4, so the test asks for
            // no strict gain from each added step.
            EXPECT_LT(error, 1.01 * shallow) << choice.name;
        }
    }
}

TEST(ShapedEncoder, KnownByItsNames) {
    EXPECT_EQ(host::encoder_named("comparator"), Encoder::comparator);
    EXPECT_EQ(host::encoder_named("feedback1"), Encoder::feedback1);
    EXPECT_EQ(host::encoder_named("feedback2"), Encoder::feedback2);
    EXPECT_EQ(host::encoder_named("trellis"), Encoder::trellis);
    // Names match exactly: capitals, a trailing space, an added depth or a shortened name are
    // refused by returning no value, not by falling back to some encoder.
    for (const char* unknown : {"", "Trellis", "trellis8", "feedback", "comparator "})
        EXPECT_FALSE(host::encoder_named(unknown).has_value()) << unknown;
}

}  // namespace
