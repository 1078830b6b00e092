// What clipplay says of each result of the playback driver's play_start: the program's own
// line on standard output, and on standard error why playback could not start, so that no
// refusal ends the program unexplained.
#pragma once

#include <cstdint>
#include <string>

namespace pcsim {
class Dos;
}

namespace tools {

// Reports `result` for the clip `name`; true when playback runs.
bool report_start(pcsim::Dos& dos, std::uint16_t result, const std::string& name);

// The line naming `name` and the reason of the last failed file call, on standard error.
void report_file_failure(pcsim::Dos& dos, const std::string& name);

}  // namespace tools
