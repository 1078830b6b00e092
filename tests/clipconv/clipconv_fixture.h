// What the clipconv tests share: a temporary folder, audio files written and read back with
// libsndfile, voice data made of bit patterns, and clipconv run with its messages caught.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace clipconv_test {

inline constexpr double clip_rate_hz = 1'193'182.0 / 72.0;

struct Audio {
    int rate_hz = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
};

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// clipconv's run with its standard output and error caught; `terminal` as if standard
// error were a terminal.
Outcome run_clipconv(const std::vector<std::string>& args, bool terminal = false);

void write_audio(const std::string& path, const Audio& audio, int format);
Audio read_audio(const std::string& path);
// One channel at `rate_hz`, `seconds` long, the signal given as a function of time.
Audio make_audio(int rate_hz, double seconds, const std::function<double(double)>& signal);

std::vector<bool> bits_of(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> bytes_of(const std::vector<bool>& bits);
int rising_edges(const std::vector<bool>& bits);

std::vector<std::uint8_t> read_bytes(const std::string& path);

class ClipconvTest : public ::testing::Test {
  protected:
    // The names of the files in the folder, so that a test can see that nothing was left.
    std::vector<std::string> files_in_folder() const;

    testsupport::TempDir dir_;
};

}  // namespace clipconv_test
