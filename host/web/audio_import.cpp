// The page's import of decoded audio, and the entry the page calls with it.
#include "host/web/audio_import.h"

#include <emscripten/emscripten.h>

#include <cstdio>

#include "host/digitizer/speech_front_end.h"

namespace host::web {

std::vector<std::uint8_t> voice_data_of(std::span<const float> samples) {
    const FrontEndOptions options;
    SpeechFilter filter(import_rate_hz, options);
    LineComparator comparator(options);
    std::vector<std::uint8_t> bytes;
    std::uint8_t current = 0;
    int filled = 0;
    const auto push = [&](bool level) {
        current = static_cast<std::uint8_t>((current << 1) | (level ? 1 : 0));
        if (++filled == 8) {
            bytes.push_back(current);
            current = 0;
            filled = 0;
        }
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const bool level = comparator.decide(filter.next(samples[i]));
        if (i % import_oversampling == 0) push(level);
    }
    while (filled != 0) push(false);
    return bytes;
}

}  // namespace host::web

// Called by the page on its own thread: writes the voice data of `count` samples (mono, at
// import_rate_hz) to `path`. Returns 0, or 1 when the file could not be written whole.
extern "C" EMSCRIPTEN_KEEPALIVE int kit_import_audio(const float* samples, std::size_t count,
                                                     const char* path) {
    const std::vector<std::uint8_t> bytes = host::web::voice_data_of({samples, count});
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return 1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
