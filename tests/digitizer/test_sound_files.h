// Audio files for the digitizer tests, written with libsndfile: any number of channels, any
// rate, each channel's signal given as a function of time in seconds.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace digitizer_test {

using Signal = std::function<double(double seconds)>;

// Writes a 16-bit WAV file of `seconds` length with one signal per channel.
void write_sound_file(const std::string& path, int rate_hz, double seconds,
                      const std::vector<Signal>& channels);

Signal sine(double frequency_hz, double amplitude, double offset = 0.0);

}  // namespace digitizer_test
