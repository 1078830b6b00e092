// clipconv import and export: what the bits and the sound carry, their lengths, formats and
// rates, the round trips between them, and the progress line.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>

#include "host/digitizer/wav_cts_source.h"
#include "tests/clipconv/clipconv_fixture.h"

namespace {

using namespace clipconv_test;

// The lambda copies the three numbers, so the returned function stays valid after this call has
// ended. The offset moves the whole wave: tone(f, 0.3, 0.1) swings between -0.2 and 0.4.
std::function<double(double)> tone(double frequency_hz, double amplitude, double offset = 0.0) {
    return [=](double t) {
        return offset + amplitude * std::sin(2.0 * std::numbers::pi * frequency_hz * t);
    };
}

// A pattern with runs of one to `longest` equal bits, as voice data of speech has: nothing an
// AC-coupled path loses.
std::vector<bool> short_runs(std::size_t count, unsigned seed, int longest = 4) {
    // The generator is built from the seed on each call, so the same arguments give the same bits
    // again and a failing seed can be repeated.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> run(1, longest);
    std::vector<bool> bits;
    bool level = false;
    while (bits.size() < count) {
        // Runs are appended with the level flipped after each one, so two neighbouring runs cannot
        // merge into a longer one. The first run is low.
        bits.insert(bits.end(), static_cast<std::size_t>(run(random)), level);
        level = !level;
    }
    // The last run may overshoot the count and is cut here, which can shorten it but not lengthen
    // it.
    bits.resize(count);
    return bits;
}

// The number of bits is rounded to a quarter of a bit before it is rounded up to whole bytes, so a
// tiny floating-point excess does not cost an extra byte. At about 16,572 bits a second, 2 s are
// 33,144 bits and so 4,143 bytes; 0 s give 0.
std::size_t clip_bytes_for(double seconds) {
    return static_cast<std::size_t>(std::ceil(std::round(seconds * clip_rate_hz * 4) / 4 / 8));
}

using ClipconvImport = ClipconvTest;
using ClipconvExport = ClipconvTest;
using ClipconvRoundTrip = ClipconvTest;

TEST_F(ClipconvImport, AToneGivesItsFrequencyInTheBitsWhateverTheFile) {
    struct Case {
        // The options are added after the file names, and each case changes the container, sample
        // format, rate and tone together, so a failure has to be read with the trace that prints
        // the rate.
        int rate_hz;
        int channels;
        int format;
        double frequency_hz;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {48'000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 440, {}},
        {44'100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1'000, {}},
        {22'050, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 3'000, {"--plain"}},
        {8'000, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 300, {"--gate", "-30"}},
        {96'000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 5'000, {"--gain=-20"}},
    };
    for (const Case& c : cases) {
        const std::string audio = dir_.path("tone.audio");
        // The constant 0.1 under a tone of 0.3 keeps the wave off centre, yet it still crosses
        // zero upwards once in each period, which is what the edge count relies on.
        Audio sound = make_audio(c.rate_hz, 2.0, tone(c.frequency_hz, 0.3, 0.1));
        if (c.channels == 2) {
            std::vector<float> stereo;
            // Writing each sample twice gives interleaved frames with the same sound left and
            // right: 88,200 mono samples become 176,400 in 88,200 frames, so the duration stays 2
            // s.
            for (const float s : sound.samples) stereo.insert(stereo.end(), {s, s});
            sound.samples = stereo;
            sound.channels = 2;
        }
        write_audio(audio, sound, c.format);
        std::vector<std::string> args{"import", "--encoder", "comparator", audio,
                                      dir_.path("tone.raw")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome outcome = run_clipconv(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        const auto bytes = read_bytes(dir_.path("tone.raw"));
        EXPECT_NEAR(static_cast<double>(bytes.size()), clip_bytes_for(2.0), 1) << c.rate_hz;
        const auto bits = bits_of(bytes);
        // The first 1,000 bits, about 60 ms, are left out so that the start of the file does not
        // count. The 16,572 bits after them last one second, so the number of rising edges is the
        // frequency in hertz itself.
        EXPECT_NEAR(rising_edges({bits.begin() + 1'000, bits.begin() + 1'000 + 16'572}),
                    c.frequency_hz, 3)
            << c.frequency_hz << " Hz in a " << c.rate_hz << " Hz file";
    }
}

// The power of the +-1 bits at one frequency, over whole periods of it.
double power_at(const std::vector<bool>& bits, double frequency_hz) {
    // The bits are correlated with a cosine and a sine and the two squares added, so the phase of
    // the tone does not matter. Dividing by the number of bits puts random bits near 1 on average,
    // while a square wave at this frequency gives about 0.4 times the number of bits.
    double re = 0.0, im = 0.0;
    for (std::size_t k = 0; k < bits.size(); ++k) {
        const double phase = 2.0 * std::numbers::pi * frequency_hz * k / clip_rate_hz;
        re += (bits[k] ? 1.0 : -1.0) * std::cos(phase);
        im += (bits[k] ? 1.0 : -1.0) * std::sin(phase);
    }
    return (re * re + im * im) / static_cast<double>(bits.size());
}

TEST_F(ClipconvImport, EveryEncoderCarriesTheSoundInAClipOfTheSameLength) {
    // Two tones: each encoder's bits carry both well above what lies between them, in as many
    // bits as the comparator's.
    const std::string audio = dir_.path("two tones.wav");
    write_audio(
        audio,
        make_audio(44'100, 1.0, [](double t) { return tone(600, 0.2)(t) + tone(1'900, 0.1)(t); }),
        SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The comparator's clip is the yardstick for the rest of the test: the other encoders must
    // match its length but not its bytes. Different bytes prove that the encoder option had an
    // effect.
    ASSERT_EQ(run_clipconv({"import", "--encoder", "comparator", audio, dir_.path("compared.raw")})
                  .status,
              0);
    const auto compared = read_bytes(dir_.path("compared.raw"));
    const std::vector<std::vector<std::string>> encoders{
        {"--encoder", "feedback1"},
        {"--encoder=feedback2"},
        {"--encoder", "trellis"},
        {"--encoder", "trellis", "--trellis-depth", "16", "--front-end", "zero=300,top=6000"}};
    for (const auto& options : encoders) {
        std::vector<std::string> args{"import", audio, dir_.path("encoded.raw")};
        args.insert(args.end(), options.begin(), options.end());
        const Outcome outcome = run_clipconv(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const auto bytes = read_bytes(dir_.path("encoded.raw"));
        EXPECT_EQ(bytes.size(), compared.size()) << options.back();
        EXPECT_NE(bytes, compared) << options.back();
        const auto all = bits_of(bytes);
        const std::vector<bool> bits(all.begin() + 1'000, all.begin() + 1'000 + 16'000);
        // The largest of the five readings is kept, so both tones must stand out against the worst
        // of them. Three of the frequencies lie between the tones, and 2,500 and 3,100 Hz lie
        // above the upper one.
        double between = 0.0;
        for (const double hz : {800.0, 1'100.0, 1'400.0, 2'500.0, 3'100.0})
            between = std::max(between, power_at(bits, hz));
        EXPECT_GT(power_at(bits, 600), 5 * between) << options.back();
        EXPECT_GT(power_at(bits, 1'900), 5 * between) << options.back();
    }
    // Unless told, a file is encoded with the trellis, and with the comparator when plain.
    const auto same_bytes = [&](std::vector<std::string> told, std::vector<std::string> meant) {
        // The lists are the lambda's own copies, so they can be completed in place: the command
        // and input go in front, the output name at the end. Comparing the pointer picks a
        // separate output for each list; with one name the second run would overwrite the first
        // and the comparison would always succeed.
        for (auto* args : {&told, &meant}) {
            args->insert(args->begin(), {"import", audio});
            args->push_back(dir_.path(args == &told ? "told.raw" : "meant.raw"));
            // This has to be an EXPECT, because a fatal ASSERT returns without a value and so does
            // not compile in a lambda that returns a bool.
            EXPECT_EQ(run_clipconv(*args).status, 0);
        }
        return read_bytes(dir_.path("told.raw")) == read_bytes(dir_.path("meant.raw"));
    };
    EXPECT_TRUE(same_bytes({}, {"--encoder", "trellis", "--trellis-depth", "8"}));
    EXPECT_TRUE(same_bytes({"--plain"}, {"--plain", "--encoder", "comparator"}));
    // This gives the line before it its meaning: if --plain made the program ignore the encoder,
    // the comparator check would pass for the wrong reason.
    EXPECT_FALSE(same_bytes({"--plain"}, {"--plain", "--encoder", "trellis"}));
}

TEST_F(ClipconvImport, GivesTheBitsTheWavDigitizerGivesAtEveryTick) {
    // The same file through the import and through the wav: digitizer read at every tick of
    // the record driver's clock (72 timer clocks): the same voice data, at rates below, near
    // and above the clip's, in stereo too, with the front end and with the plain comparator.
    std::mt19937 random(7);
    // The hiss draws from the generator on each call, so two signals built from this function
    // differ in their noise. That does no harm, since both readers under comparison open the same
    // written file.
    std::normal_distribution<double> hiss(0.0, 0.02);
    const auto speech_like = [&](double t) {
        // The phase 150t + 900t² gives a frequency of 150 + 1,800t Hz, gliding from 150 Hz to
        // 2,850 Hz in 1.5 s. That stays below the 4,000 Hz that the lowest file rate can hold. The
        // second factor swells and fades the sound three times a second, down to silence.
        return 0.3 * std::sin(2.0 * std::numbers::pi * (150.0 * t + 900.0 * t * t)) *
                   (0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 3.0 * t)) +
               hiss(random);
    };
    for (const int rate : {8'000, 22'050, 44'100}) {
        for (const bool stereo : {false, true}) {
            for (const bool plain : {false, true}) {
                SCOPED_TRACE(std::to_string(rate) + (stereo ? " stereo" : " mono") +
                             (plain ? " plain" : ""));
                Audio sound = make_audio(rate, 1.5, speech_like);
                if (stereo) {
                    std::vector<float> both;
                    for (const float s : sound.samples) both.insert(both.end(), {s, s});
                    sound = Audio{rate, 2, both};
                }
                const std::string wav = dir_.path("speech.wav");
                // Float samples are written so that the sound is not rounded to 16-bit steps on
                // its way into the file.
                write_audio(wav, sound, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
                std::vector<std::string> args{"import", "--encoder", "comparator", wav,
                                              dir_.path("speech.raw")};
                if (plain) args.push_back("--plain");
                ASSERT_EQ(run_clipconv(args).status, 0);
                const auto imported = bits_of(read_bytes(dir_.path("speech.raw")));

                // Apart from plain, the options keep their defaults, as the command line above
                // does by giving no others. Changing a default in just one of the two places would
                // show up as differing bits.
                host::FrontEndOptions options;
                options.plain = plain;
                const auto opened = host::WavCtsSource::open(wav, options);
                ASSERT_TRUE(opened) << opened.error();
                const auto& digitizer = *opened;
                std::size_t differ = 0;
                for (std::size_t k = 0; k < imported.size(); ++k)
                    differ += digitizer->cts_at(k * 72) == imported[k] ? 0 : 1;
                // The last byte's padding lies past the file's end, where the line is clear.
                EXPECT_EQ(differ, 0u);
                // The import ends on a whole byte: 1.5 s are about 24,858 bits, which fill 3,108
                // bytes or 24,864 bits. The tolerance of 8 bits covers that padding.
                EXPECT_NEAR(static_cast<double>(imported.size()), 1.5 * clip_rate_hz, 8);
            }
        }
    }
}

TEST_F(ClipconvImport, StartLengthAndGainChooseWhatIsTaken) {
    // One second of 500 Hz, then one of 2,000 Hz at a level below the gate unless amplified.
    const std::string audio = dir_.path("two.wav");
    write_audio(
        audio,
        make_audio(32'000, 2.0,
                   [](double t) { return t < 1.0 ? tone(500, 0.3)(t) : tone(2'000, 0.001)(t); }),
        SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string clip = dir_.path("part.raw");
    struct Case {
        // At least two words are needed in each list or the trace, which prints options[1], would
        // read past its end.
        std::vector<std::string> options;
        double seconds;
        double edges_per_second;
    };
    // The quiet second tone has an amplitude of 0.001, which is -60 dB, and the gate silences it,
    // hence 0 edges. With 30 dB of gain it rises to about 0.032, or -30 dB, and its 2,000 Hz
    // appear. A length beyond the end stops at the end, so from 0.5 s on 1.5 s remain, and a start
    // at the very end gives an empty clip rather than an error.
    const Case cases[] = {{{"--length", "0.5"}, 0.5, 500},
                          {{"--start", "1.25"}, 0.75, 0},
                          {{"--start", "1.25", "--gain", "30"}, 0.75, 2'000},
                          {{"--start=0.5", "--length=10"}, 1.5, 500},
                          {{"--start", "2"}, 0.0, 0}};
    for (const Case& c : cases) {
        std::vector<std::string> args{"import", "--encoder=comparator", audio, clip};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome outcome = run_clipconv(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const auto bits = bits_of(read_bytes(clip));
        EXPECT_NEAR(static_cast<double>(bits.size() / 8), clip_bytes_for(c.seconds), 1)
            << c.options[1];
        // The window below reaches to bit 3,814, so the empty clip must leave the loop here. The
        // shortest of the others, 0.5 s, has about 8,286 bits and is checked.
        if (bits.size() < 4'000) continue;
        const std::vector<bool> part(bits.begin() + 500, bits.begin() + 500 + 3'314);  // 0.2 s
        // A fifth of a second holds a fifth of the edges: 500 Hz gives 100 and 2,000 Hz gives 400,
        // with two either way for where the window happens to cut.
        EXPECT_NEAR(rising_edges(part), c.edges_per_second * 0.2, 2) << c.options[1];
    }
}

TEST_F(ClipconvImport, ASampleThatIsNoNumberIsSilenceAndTheFileGoesOn) {
    Audio sound = make_audio(16'000, 1.0, tone(400, 0.3));
    // Both bad values lie in the first 0.125 s of the sound, and the file is written as float
    // because integer samples cannot hold them.
    sound.samples[1'000] = std::numeric_limits<float>::quiet_NaN();
    sound.samples[2'000] = -std::numeric_limits<float>::infinity();
    const std::string audio = dir_.path("float.wav");
    write_audio(audio, sound, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ(
        run_clipconv({"import", "--encoder", "comparator", audio, dir_.path("float.raw")}).status,
        0);
    const auto bits = bits_of(read_bytes(dir_.path("float.raw")));
    // The window starts at about 0.48 s, well after the bad samples. A NaN that entered a filter's
    // feedback would stay there and spoil all later bits, so 200 edges in this half second show
    // that none got in.
    EXPECT_NEAR(rising_edges({bits.begin() + 8'000, bits.begin() + 8'000 + 8'286}), 400.0 * 0.5, 3);
}

TEST_F(ClipconvExport, TheSoundHasTheClipsLengthRateAndFormat) {
    const auto clip_bits = short_runs(8 * 4'143, 3);  // 2 s
    const std::string clip = dir_.path("clip.raw");
    dir_.write_file("clip.raw", bytes_of(clip_bits));
    struct Case {
        std::string name;
        std::vector<std::string> options;
        int rate_hz;
        int major_format;
    };
    // The format follows from the end of the output name, and out.FLAC shows that capitals are
    // accepted. Without --rate the sound has 48,000 samples a second.
    const Case cases[] = {{"out.wav", {}, 48'000, SF_FORMAT_WAV},
                          {"out.FLAC", {"--rate", "22050"}, 22'050, SF_FORMAT_FLAC},
                          {"out.aif", {"--rate=8000"}, 8'000, SF_FORMAT_AIFF},
                          {"out.ogg", {}, 48'000, SF_FORMAT_OGG},
                          {"out.wav", {"--integrate"}, 48'000, SF_FORMAT_WAV}};
    for (const Case& c : cases) {
        std::vector<std::string> args{"export", clip, dir_.path(c.name)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome outcome = run_clipconv(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        // libsndfile wants the format field to be zero when it opens a file for reading, so the
        // structure is cleared before the call.
        SF_INFO info{};
        SNDFILE* file = sf_open(dir_.path(c.name).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << c.name;
        sf_close(file);
        EXPECT_EQ(info.samplerate, c.rate_hz) << c.name;
        EXPECT_EQ(info.channels, 1);
        // The mask keeps the container and drops the sample encoding, which this test leaves open.
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major_format) << c.name;
        const double seconds = clip_bits.size() / clip_rate_hz;
        // The length may be off by 2 ms whatever the rate: 96 frames at 48,000 Hz, 16 at 8,000 Hz.
        EXPECT_NEAR(static_cast<double>(info.frames), seconds * c.rate_hz, c.rate_hz * 0.002)
            << c.name;
    }
}

TEST_F(ClipconvExport, IntegrateTiltsTheSoundTowardsTheLowNotes) {
    // A clip of a 300 Hz square and one of a 3 kHz square: integrated, the low one is far
    // louder than the high one; plain, both are as loud as the speaker plays them. (Measured
    // in the second half, after the line's first step has faded from the integrator.)
    auto square = [](double frequency_hz) {
        std::vector<bool> bits(16'572);
        // The bit is high while the fractional part of the phase is below one half. At 300 Hz a
        // period lasts about 55 bits; at 3,000 Hz it lasts about 5.5, so the runs there alternate
        // between 2 and 3 bits.
        for (std::size_t k = 0; k < bits.size(); ++k)
            bits[k] = std::fmod(k * frequency_hz / clip_rate_hz, 1.0) < 0.5;
        return bytes_of(bits);
    };
    // Every call writes the same level.wav and reads it back before returning, so the calls must
    // stay one after the other.
    auto rms_of = [&](const std::string& clip_name, bool integrate) {
        const std::string wav = dir_.path("level.wav");
        std::vector<std::string> args{"export", dir_.path(clip_name), wav};
        if (integrate) args.push_back("--integrate");
        EXPECT_EQ(run_clipconv(args).status, 0);
        const Audio sound = read_audio(wav);
        double sum = 0.0;
        // The clip must not be empty: with no samples in the second half, the mean below would
        // divide zero by zero.
        const std::vector<float> late(sound.samples.begin() + sound.samples.size() / 2,
                                      sound.samples.end());
        for (const float s : late) {
            EXPECT_TRUE(std::isfinite(s));
            EXPECT_LE(std::abs(s), 1.0f);
            sum += static_cast<double>(s) * s;
        }
        return std::sqrt(sum / late.size());
    };
    dir_.write_file("low.raw", square(300));
    dir_.write_file("high.raw", square(3'000));
    EXPECT_NEAR(rms_of("low.raw", false) / rms_of("high.raw", false), 1.0, 0.1);
    // An ideal integrator weakens a tone in proportion to its frequency, which would make the 300
    // Hz square ten times as loud as the 3,000 Hz one. A factor of 3 leaves room for an integrator
    // that is not ideal.
    EXPECT_GT(rms_of("low.raw", true) / rms_of("high.raw", true), 3.0);
}

// The share of samples at full scale, the longest stretch of them (a flat top cut by a clamp),
// and the longest stretch of equal samples above half of it (any flat top at all).
struct Loudest {
    double at_full_scale = 0.0;
    std::size_t clipped_run = 0;
    std::size_t flat_run = 0;
};

Loudest loudest_of(const Audio& sound) {
    // A 16-bit file's largest values: 32,767 and -32,768 of 32,768.
    constexpr float full_scale = 32'767.0f / 32'768.0f;
    std::size_t full = 0;
    std::size_t clipped = 0;
    std::size_t flat = 0;
    Loudest loudest;
    for (std::size_t n = 0; n < sound.samples.size(); ++n) {
        const float s = sound.samples[n];
        const bool at_full_scale = std::abs(s) >= full_scale;
        full += at_full_scale ? 1 : 0;
        // A sample below full scale sets the count back to zero, so the maximum kept below is the
        // longest unbroken stretch and not the total.
        clipped = at_full_scale ? clipped + 1 : 0;
        // This counts repeats rather than samples: 0.6, 0.6, 0.6 gives 0, 1, 2, so a stretch of
        // three equal samples is recorded as 2. The test for n > 0 has to come first, as it guards
        // the look at the sample before.
        flat = n > 0 && std::abs(s) > 0.5f && s == sound.samples[n - 1] ? flat + 1 : 0;
        loudest.clipped_run = std::max(loudest.clipped_run, clipped);
        loudest.flat_run = std::max(loudest.flat_run, flat);
    }
    // A file with no samples counts as having none at full scale, which avoids dividing by zero.
    loudest.at_full_scale =
        sound.samples.empty() ? 0.0 : static_cast<double>(full) / sound.samples.size();
    return loudest;
}

class ClipconvIntegrated : public ClipconvTest {
  protected:
    // A fatal failure in here leaves this helper but not the test that called it, so the remaining
    // clips are still tried. The limits allow a single peak to touch full scale: fewer than one
    // sample in a thousand, and no three in a row.
    void expect_below_full_scale(const std::string& clip) {
        const std::string wav = dir_.path("integrated.wav");
        ASSERT_EQ(run_clipconv({"export", "--integrate", clip, wav}).status, 0) << clip;
        const Loudest loudest = loudest_of(read_audio(wav));
        EXPECT_LT(loudest.at_full_scale, 0.001) << clip;
        EXPECT_LT(loudest.clipped_run, 3u) << clip;
    }
};

TEST_F(ClipconvIntegrated, TheKitsClipsStayBelowFullScale) {
    // The directory is a macro that must expand to a string literal, since it is joined to the
    // file name by the compiler.
    for (const char* clip : {KIT_SAMPLES_DIR "/hello.raw", KIT_SAMPLES_DIR "/hotclip.raw"})
        expect_below_full_scale(clip);
}

TEST_F(ClipconvIntegrated, ImportedSpeechStaysBelowFullScale) {
    const std::string spoken = dir_.path("spoken.wav");
    // Speed and pitch vary so that the check does not rest on one voice. The first pair fixes the
    // type of the elements, which lets the others be written as plain braces.
    for (const auto& [speed, pitch] : {std::pair{140, 50}, {120, 20}, {170, 80}}) {
        const std::string command = "espeak-ng -s " + std::to_string(speed) + " -p " +
                                    std::to_string(pitch) + " -w '" + spoken +
                                    "' 'Good morning. The quick brown fox jumps over the lazy "
                                    "dog, and she sells sea shells by the sea shore.' 2>/dev/null";
        // A status other than zero also covers a machine without the program, where the shell
        // itself reports failure. The test is then skipped instead of failed, and its remaining
        // voices are not tried.
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "espeak-ng cannot speak here";
        ASSERT_EQ(run_clipconv({"import", spoken, dir_.path("spoken.raw")}).status, 0);
        expect_below_full_scale(dir_.path("spoken.raw"));
    }
}

TEST_F(ClipconvExport, ALoudLowSquareIsRoundedNeverFlatTopped) {
    // A 100 Hz square integrates to a triangle far beyond full scale: its tops are bent
    // smoothly, never cut flat.
    std::vector<bool> bits(2 * 16'572);
    for (std::size_t k = 0; k < bits.size(); ++k)
        bits[k] = std::fmod(k * 100.0 / clip_rate_hz, 1.0) < 0.5;
    dir_.write_file("square.raw", bytes_of(bits));
    ASSERT_EQ(run_clipconv({"export", "--integrate", dir_.path("square.raw"), dir_.path("sq.wav")})
                  .status,
              0);
    const Audio sound = read_audio(dir_.path("sq.wav"));
    const Loudest loudest = loudest_of(sound);
    // Exact zero is right here, because the share is a count divided by the number of samples and
    // the count must be 0.
    EXPECT_EQ(loudest.at_full_scale, 0.0);
    // The run counts repeats, so two equal neighbours pass, as the rounded top of a wave may have
    // them, and three do not.
    EXPECT_LT(loudest.flat_run, 2u);
    // Loud all the same: its peaks come close to full scale.
    float peak = 0.0f;
    for (const float s : sound.samples) peak = std::max(peak, std::abs(s));
    // Without this the test would also pass for an export that was merely turned down, or for an
    // empty file.
    EXPECT_GT(peak, 0.9f);
}

TEST_F(ClipconvRoundTrip, AClipExportedAndImportedPlainGivesTheSameBytes) {
    // Runs of up to 4 samples, as most of speech, and of up to 16, the longest that the
    // manual promises to keep.
    for (const auto& [seed, longest] : {std::pair{1u, 4}, {2u, 4}, {3u, 16}, {4u, 16}, {5u, 16}}) {
        // 6,000 bytes are 48,000 bits, nearly three seconds of sound. The seeds differ so that
        // several patterns are tried for both run lengths.
        const auto bytes = bytes_of(short_runs(8 * 6'000, seed, longest));
        dir_.write_file("clip.raw", bytes);
        ASSERT_EQ(run_clipconv({"export", dir_.path("clip.raw"), dir_.path("clip.wav")}).status, 0);
        ASSERT_EQ(run_clipconv({"import", "--plain", dir_.path("clip.wav"), dir_.path("back.raw")})
                      .status,
                  0);
        const auto back = read_bytes(dir_.path("back.raw"));
        // The sizes must be known to match before the bytes are compared, because std::equal with
        // three iterators reads as many bytes from the second range as the first one has.
        ASSERT_EQ(back.size(), bytes.size());
        // The first two bytes (a millisecond) are heard while the sound's DC level settles
        // from the silent line before the clip; from there on every byte comes back.
        EXPECT_TRUE(std::equal(bytes.begin() + 2, bytes.end(), back.begin() + 2)) << seed;
    }
}

TEST_F(ClipconvRoundTrip, ExportOfAnImportKeepsTheSignPattern) {
    // A gliding tone through the voice band, imported through the front end, exported and
    // imported again with the plain comparator: the same pattern of signs.
    const std::string audio = dir_.path("glide.wav");
    write_audio(
        audio,
        make_audio(22'050, 3.0,
                   [](double t) {
                       // The phase 200t + 400t² gives a frequency of 200 + 800t Hz, which climbs
                       // from 200 Hz to 2,600 Hz in the 3 s.
                       return 0.3 * std::sin(2.0 * std::numbers::pi * (200.0 * t + 400.0 * t * t));
                   }),
        SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // No encoder is named, so the first clip comes from the trellis. What is compared later is
    // that clip with its own copy, not with the glide.
    ASSERT_EQ(run_clipconv({"import", audio, dir_.path("glide.raw")}).status, 0);
    ASSERT_EQ(run_clipconv({"export", dir_.path("glide.raw"), dir_.path("glide48.wav")}).status, 0);
    ASSERT_EQ(run_clipconv({"import", "--plain", dir_.path("glide48.wav"), dir_.path("again.raw")})
                  .status,
              0);
    const auto first = bits_of(read_bytes(dir_.path("glide.raw")));
    const auto again = bits_of(read_bytes(dir_.path("again.raw")));
    ASSERT_EQ(first.size(), again.size());
    std::size_t same = 0;
    // The first 16 bits are left out, the same two bytes that the plain round trip above gives the
    // level to settle. Of the roughly 49,700 that remain, the limit below lets about 248 differ.
    for (std::size_t k = 16; k < first.size(); ++k) same += first[k] == again[k] ? 1 : 0;
    EXPECT_GT(static_cast<double>(same) / (first.size() - 16), 0.995);
}

TEST_F(ClipconvRoundTrip, EmptyAndLongFiles) {
    // Empty both ways.
    write_audio(dir_.path("empty.wav"), Audio{16'000, 1, {}}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // An empty sound is a success that leaves an empty clip, and that clip is then the input for
    // the way back.
    ASSERT_EQ(run_clipconv({"import", dir_.path("empty.wav"), dir_.path("empty.raw")}).status, 0);
    EXPECT_TRUE(read_bytes(dir_.path("empty.raw")).empty());
    ASSERT_EQ(run_clipconv({"export", dir_.path("empty.raw"), dir_.path("again.wav")}).status, 0);
    EXPECT_TRUE(read_audio(dir_.path("again.wav")).samples.empty());
    // Longer than the editor's 512 KB buffer: 260 s of sound.
    const double seconds = 260.0;
    write_audio(dir_.path("long.wav"), make_audio(8'000, seconds, tone(700, 0.3)),
                SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(run_clipconv({"import", "--encoder", "comparator", dir_.path("long.wav"),
                            dir_.path("long.raw")})
                  .status,
              0);
    const auto bytes = read_bytes(dir_.path("long.raw"));
    // 260 s are about 538,590 bytes, a little over the 524,288 of 512 KB, so the clip is just long
    // enough to pass that size.
    EXPECT_GT(bytes.size(), 512u * 1024u);
    EXPECT_NEAR(static_cast<double>(bytes.size()), clip_bytes_for(seconds), 1);
    // The last 2,072 bytes hold 16,576 bits, about one second. Finding 700 edges there shows that
    // the sound runs on to the end of a long clip, which the size alone would not.
    const auto bits = bits_of({bytes.end() - 2'072, bytes.end()});
    EXPECT_NEAR(rising_edges(bits), 700.0 * 2'072 * 8 / clip_rate_hz, 3);
    ASSERT_EQ(
        run_clipconv({"export", dir_.path("long.raw"), dir_.path("long8k.wav"), "--rate", "8000"})
            .status,
        0);
    // The expected length comes from the clip's bytes, padding included, and not from the 260 s.
    // Out of about 2,080,000 samples, 20 either way are allowed.
    EXPECT_NEAR(static_cast<double>(read_audio(dir_.path("long8k.wav")).samples.size()),
                bytes.size() * 8 / clip_rate_hz * 8'000, 20);
}

TEST_F(ClipconvTest, AProgressLineOnATerminalOnly) {
    write_audio(dir_.path("tone.wav"), make_audio(16'000, 3.0, tone(400, 0.3)),
                SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Outcome quiet = run_clipconv({"import", dir_.path("tone.wav"), dir_.path("a.raw")});
    EXPECT_EQ(quiet.err, "");
    // The last argument is the one difference from the quiet run, so the two clips can be compared
    // byte for byte below to show that reporting progress does not touch the result.
    const Outcome shown = run_clipconv({"import", dir_.path("tone.wav"), dir_.path("b.raw")}, true);
    ASSERT_EQ(shown.status, 0);
    // The carriage return goes back to the start of the line and the escape sequence erases to its
    // end, so each report replaces the one before, even if it is shorter.
    EXPECT_EQ(shown.err.rfind("\r\x1b[Kclipconv: imported ", 0), 0u) << shown.err;
    // The final report ends in a line break, which keeps it on the screen and puts the shell's
    // prompt on a line of its own.
    EXPECT_NE(shown.err.find("\r\x1b[Kclipconv: imported 3.0 of 3.0 s (100 %)\n"),
              std::string::npos)
        << shown.err;
    EXPECT_EQ(read_bytes(dir_.path("a.raw")), read_bytes(dir_.path("b.raw")));
    const Outcome exported = run_clipconv({"export", dir_.path("a.raw"), dir_.path("a.wav")}, true);
    ASSERT_EQ(exported.status, 0);
    EXPECT_TRUE(exported.err.ends_with("(100 %)\n")) << exported.err;
}

}  // namespace
