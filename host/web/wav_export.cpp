// Rendering voice data into a WAV file, and the entry the page calls for it.
#include "host/web/wav_export.h"

#include <emscripten/emscripten.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/sound/speaker_renderer.h"

namespace host::web {

namespace {

constexpr pcsim::Clocks clocks_per_bit = 72;
constexpr pcsim::Clocks settling_clocks = pcsim::timer_input_hz / 20;

// Appends the low `bytes` bytes of `value`, lowest first, as RIFF wants: 48000 (0xBB80) in 4 bytes
// becomes 80 BB 00 00.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_tag(std::vector<std::uint8_t>& out, std::string_view tag) {
    out.insert(out.end(), tag.begin(), tag.end());
}

}  // namespace

std::vector<std::uint8_t> wav_of_voice(std::span<const std::uint8_t> voice) {
    SpeakerRenderer renderer;
    bool high = false;
    for (std::size_t bit = 0; bit < voice.size() * 8; ++bit) {
        // The first bit played is bit 7 of byte 0; bit 10 is in byte 1, shifted down by 5.
        const bool level = ((voice[bit / 8] >> (7 - bit % 8)) & 1) != 0;
        // Only changes of level go to the renderer, and the line starts low: a byte 0xC0 gives
        // high at clock 0 and low at clock 144.
        if (level != high) renderer.speaker_changed(bit * clocks_per_bit, level);
        high = level;
    }
    // Data ending in a set bit would hold the line high through the settling time, so it is
    // lowered where the last bit's period ends.
    if (high) renderer.speaker_changed(voice.size() * 8 * clocks_per_bit, false);
    std::vector<std::int16_t> pcm;
    renderer.render_until(voice.size() * 8 * clocks_per_bit + settling_clocks, pcm);

    const auto data_bytes = static_cast<std::uint32_t>(pcm.size() * sizeof(std::int16_t));
    constexpr std::uint32_t rate = SpeakerRenderer::sample_rate_hz;
    std::vector<std::uint8_t> wav;
    put_tag(wav, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data chunk's header make 36.
    put_le(wav, 36 + data_bytes, 4);
    put_tag(wav, "WAVEfmt ");
    put_le(wav, 16, 4);
    put_le(wav, 1, 2);  // PCM
    put_le(wav, 1, 2);  // mono
    put_le(wav, rate, 4);
    // Bytes per second, then bytes per frame and bits per sample: one channel of 2 bytes.
    put_le(wav, rate * 2, 4);
    put_le(wav, 2, 2);
    put_le(wav, 16, 2);
    put_tag(wav, "data");
    put_le(wav, data_bytes, 4);
    for (const std::int16_t sample : pcm) put_le(wav, static_cast<std::uint16_t>(sample), 2);
    return wav;
}

}  // namespace host::web

// Called by the page on its own thread: the WAV file of the voice file at `path`, in memory the
// page frees (its length at `length`); null when the file cannot be read.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint8_t* kit_export_wav(const char* path,
                                                             std::uint32_t* length) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    std::vector<std::uint8_t> voice;
    std::array<std::uint8_t, 4096> buffer{};
    for (std::size_t got = 0; (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
        voice.insert(voice.end(), buffer.begin(),
                     buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // A read of 0 bytes ends the loop at the end of the file and on an error alike; the stream
    // must be asked which before it is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return nullptr;
    const std::vector<std::uint8_t> wav = host::web::wav_of_voice(voice);
    // The vector dies on return, so the page gets a malloc copy that it can free. `length` is set
    // only on success.
    auto* out = static_cast<std::uint8_t*>(std::malloc(wav.size()));
    if (out == nullptr) return nullptr;
    std::memcpy(out, wav.data(), wav.size());
    *length = static_cast<std::uint32_t>(wav.size());
    return out;
}
