// The audio-file digitizer's file-reading entry point: any bytes as a sound file are refused
// with one line, or read as a file the comparator hears from its start, asked at rising model
// times and then after a jump ahead.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/digitizer/wav_cts_source.h"
#include "pcsim/types.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::require;

// One tick of the voice drivers' sample clock, and about a quarter second of them.
constexpr pcsim::Clocks tick_clocks = 72;
constexpr int ticks = 4'096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryFile file(data, size);
    const auto source = host::WavCtsSource::open(file.path(), host::FrontEndOptions{});
    if (!source) {
        require(!source.error().empty() && source.error().find('\n') == std::string::npos);
        return 0;
    }
    for (int tick = 0; tick < ticks; ++tick) (*source)->cts_at(tick * tick_clocks);
    // A jump ahead: what lies between is read past, in bounded memory.
    (*source)->cts_at(10 * pcsim::timer_input_hz);
    return 0;
}
