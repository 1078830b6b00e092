// Audio files added to the page, made voice files: the page reads or decodes them and hands
// their mono samples over in pieces, and the voice digitizer with the encoder that `clipconv
// import` uses unless told (the trellis) makes them voice data at their rate. A file of any length
// takes one piece's memory and the voice data, which stops at the most the editor's buffer holds:
// the rest of the audio is not wanted. Every allocation is checked; a failure is an answer to the
// page, never an abort.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "host/digitizer/shaped_encoder.h"
#include "host/digitizer/voice_digitizer.h"

namespace {

// One import at a time, on the page's thread.
struct Import {
    Import(std::uint32_t rate_hz, std::uint32_t limit)
        : encoder(host::default_encoder({}), host::ShapedEncoder::default_depth,
                  host::voice_sample_rate_hz),
          digitizer(rate_hz, {}, encoder),
          limit(limit) {}
    host::ShapedEncoder encoder;
    host::VoiceDigitizer digitizer;
    host::BitPacker packer;
    std::uint32_t limit;
    std::uint8_t* bytes = nullptr;  // `limit` bytes
    std::uint32_t length = 0;
    bool cut = false;

    ~Import() { std::free(bytes); }
    // Moves the packer's bytes into `bytes`, up to the limit.
    void collect() {
        std::vector<std::uint8_t>& made = packer.bytes();
        const std::size_t room = limit - length;
        const std::size_t taken = made.size() < room ? made.size() : room;
        std::memcpy(bytes + length, made.data(), taken);
        length += static_cast<std::uint32_t>(taken);
        if (taken < made.size()) cut = true;
        made.clear();
    }
};

std::unique_ptr<Import> import;

}  // namespace

extern "C" {

// Starts an import of audio at `rate_hz` whose voice data is kept up to `limit` bytes. Returns
// 0, or 1 when there is no memory for it.
EMSCRIPTEN_KEEPALIVE int kit_import_begin(std::uint32_t rate_hz, std::uint32_t limit) {
    import.reset();
    if (rate_hz == 0 || limit == 0) return 1;
    import.reset(new (std::nothrow) Import(rate_hz, limit));
    if (!import) return 1;
    import->bytes = static_cast<std::uint8_t*>(std::malloc(limit));
    if (import->bytes == nullptr) {
        import.reset();
        return 1;
    }
    return 0;
}

// The next `count` samples. Returns 0 while more are wanted, 1 once the voice data has reached
// its limit (the import is then cut there), 2 without an import.
EMSCRIPTEN_KEEPALIVE int kit_import_take(const float* samples, std::size_t count) {
    if (!import) return 2;
    if (import->cut) return 1;
    import->digitizer.take({samples, count}, import->packer);
    import->collect();
    return import->cut ? 1 : 0;
}

// Ends the import and writes its voice data to `path`. Returns 0, 1 when the file could not be
// written whole, 2 without an import. The length written and whether it was cut are read with
// kit_import_length and kit_import_cut before the next import.
EMSCRIPTEN_KEEPALIVE int kit_import_end(const char* path) {
    if (!import) return 2;
    if (!import->cut) {
        import->digitizer.finish(import->packer);
        import->packer.finish();
        import->collect();
    }
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return 1;
    const bool written = std::fwrite(import->bytes, 1, import->length, file) == import->length;
    const bool closed = std::fclose(file) == 0;
    std::free(import->bytes);
    import->bytes = nullptr;
    return written && closed ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kit_import_length() {
    return import ? import->length : 0;
}
EMSCRIPTEN_KEEPALIVE int kit_import_cut() {
    return import && import->cut ? 1 : 0;
}
}
