// Every digitizer setting with any options after it: each source (none, mic, an audio file, a
// serial device, an unknown word) followed by any text as its options either opens or is refused
// with one line that a terminal shows as it stands, whatever bytes the options hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/digitizer/cts_sources.h"
#include "host/digitizer/speech_front_end.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::require;

// A short audio file the "wav:" settings read, made once.
const fuzz::MemoryFile& audio_file() {
    // A mono 8-bit WAV file of 8 samples at 8 kHz.
    static const std::uint8_t wav[] = {
        'R', 'I', 'F', 'F', 44, 0, 0,    0,    'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ', 16, 0,
        0,   0,   1,   0,   1,  0, 0x40, 0x1F, 0,    0,    0x40, 0x1F, 0,    0,    1,    0,   8,  0,
        'd', 'a', 't', 'a', 8,  0, 0,    0,    0x80, 0xFF, 0x80, 0x00, 0x80, 0xFF, 0x80, 0x00};
    static const fuzz::MemoryFile file(wav, sizeof wav);
    return file;
}

// The sources a setting can name; one that reads a device or a file reads only these.
std::string source_of(std::uint8_t choice) {
    switch (choice % 5) {
        case 0:
            return "none";
        case 1:
            return "mic";
        case 2:
            return "wav:" + audio_file().path();
        case 3:
            return "/dev/null";
        default:
            return "microphone";
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No sound server or card: the capture device is refused at once, as on a bare machine.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // A path separator could make the text after a device or file name name another file.
    std::string options;
    for (std::size_t at = 1; at < size; ++at) {
        if (data[at] != '/') options += static_cast<char>(data[at]);
    }
    const auto source = host::open_cts_source(source_of(data[0]) + "," + options);
    if (!source) require(!source.error().empty() && fuzz::shows_on_one_line(source.error()));

    const auto parsed = host::parse_front_end_options(options);
    if (parsed) {
        require(parsed->gate_dbfs <= 0.0 && parsed->hysteresis_dbfs <= 0.0);
        require(parsed->zero_hz >= 0.0 &&
                parsed->zero_hz <= host::FrontEndOptions::highest_zero_hz);
        require(parsed->order == 1 || parsed->order == 2);
        require(!(parsed->top_hz > 20'000.0));
    } else {
        require(!parsed.error().empty() && fuzz::shows_on_one_line(parsed.error()));
    }
    return 0;
}
