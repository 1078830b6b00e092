// clipconv: the bridge between voice data and audio files. "import" turns any audio file into
// voice data through the digitizer's own front end; "export" turns voice data into an audio
// file through the kit's own speaker synthesis.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/setup/help_option.h"

namespace clipconv {

// The usage that --help prints, written to serve as the manual page's body as well.
extern const host::ProgramUsage usage;

// Runs the command line `args` (argv as strings); messages go to `err`, with the progress line
// there too when `err_is_terminal`. Returns the exit status: 0 after a complete conversion, 1
// after a usage error or a failure (one line saying why; no output file is left behind).
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, bool err_is_terminal);

}  // namespace clipconv
