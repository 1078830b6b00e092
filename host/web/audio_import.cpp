// Audio files dropped on the page, made voice files: the browser decodes them (WAV, FLAC, MP3,
// Ogg: whatever it reads) and mixes them to mono at the page's audio rate, and the voice
// digitizer that `clipconv import` uses makes them voice data at that rate.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/digitizer/voice_digitizer.h"

// Called by the page on its own thread: writes the voice data of `count` samples (mono, at
// `rate_hz`) to `path`. Returns 0, or 1 when the file could not be written whole.
extern "C" EMSCRIPTEN_KEEPALIVE int kit_import_audio(const float* samples, std::size_t count,
                                                     std::uint32_t rate_hz, const char* path) {
    const std::vector<std::uint8_t> bytes = host::voice_data_of({samples, count}, rate_hz);
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return 1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
