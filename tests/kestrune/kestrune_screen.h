// What the kestrune black-box tests share: the command line that runs the built editor with
// the speaker silenced, the counters read off its screen, and a tone for its WAV digitizer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The editor run by the shell with PCSIM_SPEAKER=null, PCSIM_COM1=none and the given
// further settings.
std::string kestrune_command(const std::string& environment);

// The value of counter `index` on row 5 (Current Pos., End of File, Buffer Size): the runs of
// ten digits between the frames.
long screen_counter(const std::vector<std::string>& rows, std::size_t index);

// A 500 Hz sine at half scale, 44.1 kHz mono 16-bit WAV, of the given length.
std::filesystem::path write_tone(const std::filesystem::path& path, double seconds);

}  // namespace testsupport
