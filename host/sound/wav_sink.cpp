// Writing the speaker's sound to a WAV file with libsndfile.
#include "host/sound/wav_sink.h"

#include <sndfile.h>

#include "host/settings/quoted_value.h"
#include "host/sound/sample_timing.h"

namespace host {

std::unique_ptr<WavSink> WavSink::create(const std::string& path, std::string& error) {
    SF_INFO format{};
    format.samplerate = static_cast<int>(output_rate_hz);
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &format);
    if (file == nullptr) {
        error = "cannot create the WAV file " + quote_value(path) + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return std::unique_ptr<WavSink>(new WavSink(file, path));
}

WavSink::~WavSink() {
    sf_close(file_);
}

bool WavSink::write(std::span<const std::int16_t> pcm) {
    if (!error_.empty()) return false;
    if (pcm.empty()) return true;
    const auto count = static_cast<sf_count_t>(pcm.size());
    if (sf_write_short(file_, pcm.data(), count) != count) {
        error_ = "cannot write the WAV file " + quote_value(path_) + ": " + sf_strerror(file_);
        return false;
    }
    return true;
}

}  // namespace host
