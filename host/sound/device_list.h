// `--list-devices`, answered alike by every program that opens a sound device: SDL's names of
// the playback and capture devices, one a line, as PCSIM_SPEAKER=device:NAME and
// PCSIM_COMn=mic:NAME take them.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace host {

// When `args` is exactly the program and "--list-devices", prints the lists on `out` and
// returns the exit status (1 with a line on standard error when SDL's audio cannot start);
// otherwise nothing.
std::optional<int> answer_list_devices(const std::vector<std::string>& args,
                                       std::FILE* out = stdout);

}  // namespace host
