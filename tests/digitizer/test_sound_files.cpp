// Writing the digitizer tests' audio files.
#include "tests/digitizer/test_sound_files.h"

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace digitizer_test {

// Samples each channel's function of time at the frame times i / rate_hz, interleaves the values
// in memory and writes them with libsndfile in one call. The sine helper builds such functions,
// and its offset stands for the DC level of a recording.
void write_sound_file(const std::string& path, int rate_hz, double seconds,
                      const std::vector<Signal>& channels) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    // The fraction is cut off: 0.25 s at 48,000 Hz gives 12,000 frames.
    const auto frames = static_cast<std::size_t>(seconds * rate_hz);
    std::vector<double> interleaved(frames * channels.size());
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate_hz;
        for (std::size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = channels[c](t);
    }
    // The count is in frames, not single values, so it isn't multiplied by the channels.
    sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
}

Signal sine(double frequency_hz, double amplitude, double offset) {
    return [=](double t) {
        return offset + amplitude * std::sin(2.0 * std::numbers::pi * frequency_hz * t);
    };
}

}  // namespace digitizer_test
