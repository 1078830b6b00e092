// The audio file digitizer, read as the record driver reads it: at every tick of the sample
// clock (72 timer input clocks), the file starting with the first read.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <limits>
#include <vector>

#include "host/digitizer/cts_sources.h"
#include "tests/digitizer/test_sound_files.h"
#include "tests/sound/host_test_support.h"
#include "tests/sound/opened_or_null.h"

namespace {

using digitizer_test::sine;
using digitizer_test::write_sound_file;
using pcsim::Clocks;

constexpr Clocks tick_clocks = 72;
// About 16,571.97 ticks a second. The tests cast this to a whole number, so "one second" is 16,571
// ticks and a fraction of a tick is dropped.
constexpr double tick_rate_hz = 1'193'182.0 / 72.0;

// Asks the source once per tick in rising clock order, beginning at `start`. The first read sets
// where the file begins, so a test that wants the file from its beginning needs a freshly opened
// source.
std::vector<bool> read_ticks(pcsim::CtsSource& source, std::size_t ticks, Clocks start = 0) {
    std::vector<bool> bits(ticks);
    for (std::size_t k = 0; k < ticks; ++k) bits[k] = source.cts_at(start + k * tick_clocks);
    return bits;
}

// Counts clear-to-set changes, one for each cycle of a tone, so the count over one second is the
// frequency in Hz. A set first bit has no predecessor and is not counted, and an empty or one-bit
// vector gives 0.
int rising_edges(const std::vector<bool>& bits) {
    int edges = 0;
    for (std::size_t k = 1; k < bits.size(); ++k) edges += (bits[k] && !bits[k - 1]) ? 1 : 0;
    return edges;
}

// The argument goes into the source string as it is, so callers can append options such as
// ",plain" to the path. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value; each caller must therefore test for null before reading.
std::unique_ptr<pcsim::CtsSource> open_wav(const std::string& path) {
    std::string error;
    auto source = testsupport::opened_or_null(host::open_cts_source("wav:" + path), error);
    EXPECT_NE(source, nullptr) << error;
    EXPECT_EQ(error, "");
    return source;
}

class WavDigitizer : public ::testing::Test {
  protected:
    host_test::TempDir dir_;
};

TEST_F(WavDigitizer, BitPatternHasTheSinesFrequencyWhateverTheRateAndOffset) {
    struct Case {
        int rate_hz;
        double frequency_hz;
        double offset;
    };
    // An offset of 0.4 or 0.6 is larger than the amplitude of 0.3, so that sine never crosses zero
    // and a fixed threshold at zero would give no edges. Offset plus amplitude peaks at 0.9, which
    // stays below full scale.
    const Case cases[] = {{44'100, 440.0, 0.0},   {48'000, 1'000.0, 0.4}, {8'000, 300.0, -0.5},
                          {16'000, 2'500.0, 0.0}, {96'000, 5'000.0, 0.3}, {22'050, 50.0, 0.6}};
    for (const Case& c : cases) {
        const std::string path = dir_.path("sine.wav");
        // Two seconds are written and one is read, so the end of the file plays no part in the
        // count.
        write_sound_file(path, c.rate_hz, 2.0, {sine(c.frequency_hz, 0.3, c.offset)});
        auto source = open_wav(path);
        ASSERT_NE(source, nullptr);
        EXPECT_FALSE(source->needs_per_tick_pacing());
        const auto bits = read_ticks(*source, static_cast<std::size_t>(tick_rate_hz));  // 1 s
        EXPECT_NEAR(rising_edges(bits), c.frequency_hz, 2.0)
            << c.rate_hz << " Hz file, " << c.frequency_hz << " Hz sine, offset " << c.offset;
    }
}

TEST_F(WavDigitizer, StereoIsMixedDown) {
    // The left channel alone is a loud 440 Hz; with the right, which cancels it, only a quiet
    // 1,500 Hz remains.
    const std::string path = dir_.path("stereo.wav");
    // Added to the left channel, the 440 Hz parts cancel. Half a second then holds 750 edges of
    // the 1,500 Hz tone, where the left channel alone would give 220.
    const auto right = [](double t) { return -sine(440.0, 0.5)(t) + sine(1'500.0, 0.1)(t); };
    write_sound_file(path, 44'100, 1.0, {sine(440.0, 0.5), right});
    auto source = open_wav(path);
    ASSERT_NE(source, nullptr);
    const auto bits = read_ticks(*source, static_cast<std::size_t>(tick_rate_hz / 2));
    EXPECT_NEAR(rising_edges(bits), 750.0, 2.0);
}

TEST_F(WavDigitizer, FileStartsAtTheFirstReadAndEndsClear) {
    const std::string path = dir_.path("short.wav");
    write_sound_file(path, 48'000, 0.25, {sine(700.0, 0.3)});
    auto from_zero = open_wav(path);
    auto from_later = open_wav(path);
    ASSERT_NE(from_zero, nullptr);
    ASSERT_NE(from_later, nullptr);
    // Half a second of ticks: the first quarter from the file, the rest after its end.
    const std::size_t ticks = static_cast<std::size_t>(tick_rate_hz / 2);
    const auto early = read_ticks(*from_zero, ticks);
    // This start is more than ten seconds in clock terms, far past a quarter-second file, and is
    // not a multiple of 72. The bits can match only if file time is counted from the first read.
    const auto late = read_ticks(*from_later, ticks, 12'345'678);
    EXPECT_EQ(early, late);
    const std::size_t file_ticks = static_cast<std::size_t>(tick_rate_hz / 4);
    EXPECT_NEAR(rising_edges({early.begin(), early.begin() + file_ticks}), 175.0, 2.0);
    // A quarter second is 298,295.5 clocks. Tick 4,142 falls at 298,224, still inside the file,
    // and tick 4,143 at 298,296, just past it, hence the + 1.
    for (std::size_t k = file_ticks + 1; k < ticks; ++k) ASSERT_FALSE(early[k]) << k;
}

TEST_F(WavDigitizer, SameBitsOnEveryRead) {
    const std::string path = dir_.path("noise.wav");
    std::uint32_t state = 3;
    write_sound_file(path, 44'100, 0.5, {[&](double) {
                         // The signal ignores the time and steps a generator on each call, with
                         // unsigned wraparound. The top 24 bits are scaled to the range from -0.5
                         // up to, but not including, 0.5.
                         state = state * 1664525u + 1013904223u;
                         return static_cast<double>(state >> 8) / (1 << 24) - 0.5;
                     }});
    auto first = open_wav(path);
    auto second = open_wav(path);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::size_t ticks = static_cast<std::size_t>(tick_rate_hz / 2);
    EXPECT_EQ(read_ticks(*first, ticks), read_ticks(*second, ticks));
}

TEST_F(WavDigitizer, ReadsBetweenTicksAndOftenWithinOneFrame) {
    // A slow file read at every clock: every frame is asked many times over, and the result
    // is still the sine's frequency.
    const std::string path = dir_.path("slow.wav");
    write_sound_file(path, 4'000, 0.5, {sine(200.0, 0.4)});
    auto source = open_wav(path);
    ASSERT_NE(source, nullptr);
    std::vector<bool> bits;
    // One frame at 4,000 Hz lasts about 298 clocks, so each is read some 298 times. A quarter
    // second of 200 Hz gives 50 edges, and any flicker within a frame would add to them.
    for (Clocks t = 0; t < 1'193'182 / 4; ++t) bits.push_back(source->cts_at(t));
    EXPECT_NEAR(rising_edges(bits), 50.0, 1.0);
}

TEST_F(WavDigitizer, HissIsASteadyLineUnlessThePlainComparatorIsAskedFor) {
    // Hiss of a few 16-bit steps around silence: the plain comparator chatters on it.
    const std::string path = dir_.path("hiss, quiet.wav");
    std::uint32_t state = 5;
    write_sound_file(path, 48'000, 0.5, {[&](double) {
                         state = state * 1664525u + 1013904223u;
                         // The peak is 1.5e-4 of full scale, about five 16-bit steps.
                         return (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * 3e-4;
                     }});
    const std::size_t ticks = static_cast<std::size_t>(tick_rate_hz / 4);
    for (const std::string& options : {std::string(""), std::string(",gate=-60")}) {
        auto gated = open_wav(path + options);
        ASSERT_NE(gated, nullptr) << options;
        EXPECT_EQ(rising_edges(read_ticks(*gated, ticks)), 0) << options;
    }
    auto plain = open_wav(path + ",plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_GT(rising_edges(read_ticks(*plain, ticks)), 200);
}

TEST_F(WavDigitizer, ANonFiniteSampleInAFloatFileIsSilenceAndTheFileGoesOn) {
    // A floating-point file with a NaN, an infinity and a run of NaNs in a tone.
    const std::string path = dir_.path("float.wav");
    // Written through libsndfile directly, because the shared helper makes 16-bit files, which
    // cannot hold a NaN or an infinity. For writing, sf_open takes the rate, channels and format
    // from this structure.
    SF_INFO info{};
    info.samplerate = 16'000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> samples(16'000);
    for (std::size_t n = 0; n < samples.size(); ++n)
        samples[n] = static_cast<float>(sine(500.0, 0.3)(static_cast<double>(n) / 16'000));
    // The bad samples lie between 50 ms and about 131 ms into the one-second file.
    samples[800] = std::numeric_limits<float>::quiet_NaN();
    samples[900] = std::numeric_limits<float>::infinity();
    for (std::size_t n = 2'000; n < 2'100; ++n)
        samples[n] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    // Closing completes the file on disk, so it has to come before the first open_wav.
    sf_close(file);
    for (const std::string& options : {std::string(""), std::string(",plain")}) {
        auto source = open_wav(path + options);
        ASSERT_NE(source, nullptr);
        const auto bits = read_ticks(*source, static_cast<std::size_t>(tick_rate_hz));
        // The last half second, well after the bad samples, still carries the tone.
        const std::vector<bool> late(bits.begin() + static_cast<std::ptrdiff_t>(bits.size() / 2),
                                     bits.end());
        // Half a second of 500 Hz is 250 edges. A NaN that entered a running value would persist
        // through later arithmetic and spoil this half too.
        EXPECT_NEAR(rising_edges(late), 250.0, 2.0) << options;
    }
}

TEST_F(WavDigitizer, UnreadableFilesAreErrors) {
    const std::string text_file = dir_.path("notes.txt");
    {
        std::FILE* file = std::fopen(text_file.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("not a sound file at all\n", file);
        std::fclose(file);
    }
    const std::string cases[] = {dir_.path("missing.wav"), text_file, dir_.path("")};
    for (const std::string& path : cases) {
        // Declared inside the loop so that a message from one case cannot satisfy the checks of
        // the next.
        std::string error;
        EXPECT_EQ(testsupport::opened_or_null(host::open_cts_source("wav:" + path), error), nullptr)
            << path;
        EXPECT_NE(error.find("cannot read the sound file \"" + path + "\""), std::string::npos)
            << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

}  // namespace
