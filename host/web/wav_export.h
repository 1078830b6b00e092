// A voice file heard as the speaker plays it, for the page's "WAV" links: each bit drives the
// speaker line for one period of the voice data's clock (72 timer clocks), and the kit's speaker
// synthesis renders the line, as playback does, into a 16-bit mono 48 kHz WAV file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace host::web {

// The WAV file's bytes (header and samples) for `voice` data, with 50 ms of the line's rest
// after the last bit so that the sound settles.
std::vector<std::uint8_t> wav_of_voice(std::span<const std::uint8_t> voice);

}  // namespace host::web
