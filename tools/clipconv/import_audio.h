// clipconv import: an audio file to voice data through the digitizer's own front end.
#pragma once

#include <string>

#include "base/expected.h"
#include "tools/clipconv/command_line.h"
#include "tools/clipconv/progress.h"

namespace clipconv {

// Reads any audio file libsndfile reads, mixes it to mono, applies the gain, runs the front end
// at the file's rate and takes the comparator's decision at every clip sample's moment, as the
// wav: digitizer does. Writes `clip` whole or not at all; a one-line error otherwise.
base::Expected<void> import_audio(const std::string& audio, const std::string& clip,
                                  const ImportOptions& options, Progress& progress);

}  // namespace clipconv
