// clipconv export: voice data to an audio file, rendered by the kit's own speaker synthesis so
// that it sounds as the speaker plays it.
#pragma once

#include <string>

#include "base/expected.h"
#include "tools/clipconv/command_line.h"
#include "tools/clipconv/progress.h"

namespace clipconv {

// Plays `clip` into the speaker renderer (48 kHz), aligned so that the middle of clip sample k
// falls on the moment k / 16,571.97 s of the audio, optionally integrates it (the de-emphasis
// of the import's emphasis), resamples it (libsoxr) to the asked rate and writes it in the
// format of `audio`'s extension. Writes `audio` whole or not at all; a one-line error
// otherwise.
base::Expected<void> export_audio(const std::string& clip, const std::string& audio,
                                  const ExportOptions& options, Progress& progress);

}  // namespace clipconv
