// Helpers of the kestrune black-box tests.
#include "tests/kestrune/kestrune_screen.h"

#include <sndfile.h>

#include <cctype>
#include <cmath>
#include <numbers>

namespace testsupport {

// The given settings follow the defaults, and env lets the last assignment of a name win, so a
// PCSIM_COM1=wav: setting replaces PCSIM_COM1=none.
std::string kestrune_command(const std::string& environment) {
    return "env PCSIM_SPEAKER=null PCSIM_COM1=none LC_ALL=C.UTF-8 " + environment + " " +
           KESTRUNE_PATH;
}

long screen_counter(const std::vector<std::string>& rows, std::size_t index) {
    const std::string& row = rows.at(5);
    std::vector<long> values;
    std::size_t run = 0;
    // One pass beyond the last character ends a run that reaches the end of the row.
    for (std::size_t i = 0; i <= row.size(); ++i) {
        if (i < row.size() && std::isdigit(static_cast<unsigned char>(row[i]))) {
            ++run;
            continue;
        }
        // Shorter and longer runs are dropped. Digits at offsets 5 to 14 end at i = 15, giving
        // substr(5, 10).
        if (run == 10) values.push_back(std::stol(row.substr(i - 10, 10)));
        run = 0;
    }
    // Throws std::out_of_range when the row shows too few counters.
    return values.at(index);
}

std::filesystem::path write_tone(const std::filesystem::path& path, double seconds) {
    SF_INFO info{};
    info.samplerate = 44'100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<double> samples(static_cast<std::size_t>(seconds * info.samplerate));
    for (std::size_t n = 0; n < samples.size(); ++n) {
        samples[n] =
            0.5 * std::sin(2 * std::numbers::pi * 500.0 * static_cast<double>(n) / info.samplerate);
    }
    sf_write_double(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing completes the WAV file before its path is handed back.
    sf_close(file);
    return path;
}

}  // namespace testsupport
