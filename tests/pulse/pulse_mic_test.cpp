// The microphone digitizer through a running sound server: speech played into a null sink whose
// monitor is the capture source is recorded by cliprec from the `mic` digitizer, through SDL,
// and must hold the same speech as the `wav:` digitizer's recording of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/pulse/pulse_server.h"

namespace {

namespace fs = std::filesystem;
using pulsetest::PulseServer;

// About 10 ms of samples.
constexpr std::size_t window_bits = 165;

std::vector<bool> bits_of(const fs::path& clip) {
    std::ifstream in(clip, std::ios::binary);
    std::vector<bool> bits;
    for (char c; in.get(c);) {
        for (int bit = 7; bit >= 0; --bit)
            bits.push_back(((static_cast<unsigned char>(c) >> bit) & 1) != 0);
    }
    return bits;
}

// How busy the line is, window by window: the number of its changes. Speech keeps it busy;
// the front end's gate holds it still in silence.
std::vector<double> activity(const std::vector<bool>& bits) {
    std::vector<double> counts;
    for (std::size_t start = 1; start + window_bits <= bits.size(); start += window_bits) {
        double changes = 0;
        for (std::size_t i = start; i < start + window_bits; ++i) changes += bits[i] != bits[i - 1];
        counts.push_back(changes);
    }
    return counts;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t lag) {
    const std::size_t n = std::min(a.size(), b.size() - std::min(b.size(), lag));
    if (n < 10) return 0;
    double mean_a = 0, mean_b = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mean_a += a[i];
        mean_b += b[i + lag];
    }
    mean_a /= static_cast<double>(n);
    mean_b /= static_cast<double>(n);
    double both = 0, energy_a = 0, energy_b = 0;
    for (std::size_t i = 0; i < n; ++i) {
        both += (a[i] - mean_a) * (b[i + lag] - mean_b);
        energy_a += (a[i] - mean_a) * (a[i] - mean_a);
        energy_b += (b[i + lag] - mean_b) * (b[i + lag] - mean_b);
    }
    return energy_a > 0 && energy_b > 0 ? both / std::sqrt(energy_a * energy_b) : 0;
}

// The share of the WAV digitizer's samples in its busy windows that the microphone's recording
// has too, `offset` samples later.
double agreement_in_speech(const std::vector<bool>& wav_bits, const std::vector<bool>& mic_bits,
                           const std::vector<double>& wav_activity, long offset) {
    constexpr double busy = 5;
    double agreeing = 0;
    double counted = 0;
    for (std::size_t w = 0; w < wav_activity.size(); ++w) {
        if (wav_activity[w] < busy) continue;
        for (std::size_t i = 1 + w * window_bits; i < 1 + (w + 1) * window_bits; ++i) {
            const long at = static_cast<long>(i) + offset;
            if (at < 0 || at >= static_cast<long>(mic_bits.size())) continue;
            counted += 1;
            agreeing += wav_bits[i] == mic_bits[static_cast<std::size_t>(at)] ? 1 : 0;
        }
    }
    return counted > 0 ? agreeing / counted : 0;
}

TEST(MicThroughPulse, RecordsTheSpeechTheServerPlaysAsTheWavDigitizerDoes) {
    std::string why_not;
    const auto server = PulseServer::start(why_not);
    if (!server) GTEST_SKIP() << "no PulseAudio server: " << why_not;
    if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "espeak-ng is not installed";
    testsupport::TempDir temp;
    const std::string speech = temp.path("speech.wav");
    ASSERT_EQ(pulsetest::wait_for(pulsetest::spawn({"espeak-ng", "-w", speech,
                                                    "the quick brown fox jumps over the lazy dog"},
                                                   {}),
                                  30'000),
              0);
    const std::string reference = temp.path("reference.raw");
    ASSERT_EQ(
        pulsetest::wait_for(pulsetest::spawn({CLIPREC_PATH, reference, "3", "1"},
                                             {"PCSIM_SPEAKER=null", "PCSIM_COM1=wav:" + speech}),
                            30'000),
        0);

    std::vector<std::string> settings = server->client_settings();
    settings.insert(settings.end(), {"PCSIM_SPEAKER=null", "PCSIM_COM1=mic"});
    const std::string heard = temp.path("heard.raw");
    const pid_t recorder =
        pulsetest::spawn({CLIPREC_PATH, heard, "4", "1"}, settings, temp.root() / "cliprec.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(pulsetest::play_into(*server, PulseServer::speech_sink, speech));
    ASSERT_EQ(pulsetest::wait_for(recorder, 30'000), 0);

    const auto wav_bits = bits_of(reference);
    const auto mic_bits = bits_of(heard);
    const auto wav_activity = activity(wav_bits);
    const auto mic_activity = activity(mic_bits);
    double best = 0;
    std::size_t lag = 0;
    for (std::size_t at = 0; at < mic_activity.size(); ++at) {
        const double c = correlation(wav_activity, mic_activity, at);
        if (c > best) {
            best = c;
            lag = at;
        }
    }
    EXPECT_GE(best, 0.8) << "the speech's words where the WAV digitizer has them";

    // Sample by sample, where the speech is: the same comparator decisions, but where the
    // server's resampling moves a change by a sample. The window lag is coarse: the best
    // offset within a window either side of it.
    double best_agreement = 0;
    const long coarse = static_cast<long>(lag * window_bits);
    for (long offset = coarse - static_cast<long>(window_bits);
         offset <= coarse + static_cast<long>(window_bits); ++offset) {
        best_agreement =
            std::max(best_agreement, agreement_in_speech(wav_bits, mic_bits, wav_activity, offset));
    }
    EXPECT_GE(best_agreement, 0.7);
}

}  // namespace
