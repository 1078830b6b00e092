// The audio file format that an output file's name asks for: the major format whose extension
// libsndfile gives (wav, flac, aiff, ogg, ...), with 16-bit samples where it has them.
#pragma once

#include <string>

#include "base/expected.h"

namespace clipconv {

// The libsndfile format for a mono file named `path` at `rate_hz`; a one-line error when the
// extension names no format that can be written.
base::Expected<int> format_for(const std::string& path, int rate_hz);

}  // namespace clipconv
