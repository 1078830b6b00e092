// The page's import of decoded audio, and the entry the page calls with it.
#include "host/web/audio_import.h"

#include <emscripten/emscripten.h>

#include <cstdio>

#include "host/digitizer/speech_front_end.h"
#include "host/sound/sample_timing.h"

namespace host::web {

std::vector<std::uint8_t> voice_data_of(std::span<const float> samples, std::uint64_t rate_hz) {
    const FrontEndOptions options;
    SpeechFilter filter(static_cast<double>(rate_hz), options);
    LineComparator comparator(options);
    std::vector<double> filtered;
    filtered.reserve(samples.size());
    for (const float sample : samples) filtered.push_back(filter.next(sample));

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
    for (std::uint64_t bit = 0;; ++bit) {
        const SamplePosition at = sample_position(bit * clocks_per_voice_bit, rate_hz);
        if (at.sample >= filtered.size()) break;
        // Between the filtered samples around the bit's moment; the last one stands alone.
        const double before = filtered[at.sample];
        const double after = at.sample + 1 < filtered.size() ? filtered[at.sample + 1] : before;
        const double fraction =
            static_cast<double>(at.remainder) / static_cast<double>(pcsim::timer_input_hz);
        push(comparator.decide(before + (after - before) * fraction));
    }
    while (filled != 0) push(false);
    return bytes;
}

}  // namespace host::web

// Called by the page on its own thread: writes the voice data of `count` samples (mono, at
// `rate_hz`) to `path`. Returns 0, or 1 when the file could not be written whole.
extern "C" EMSCRIPTEN_KEEPALIVE int kit_import_audio(const float* samples, std::size_t count,
                                                     std::uint32_t rate_hz, const char* path) {
    const std::vector<std::uint8_t> bytes = host::web::voice_data_of({samples, count}, rate_hz);
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return 1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
