// The audio file format that an output file's name asks for: the major format whose extension
// libsndfile gives (wav, flac, aiff, ogg, ...), with 16-bit samples where it has them.
#pragma once

#include <optional>
#include <string>

namespace clipconv {

// The libsndfile format for a mono file named `path` at `rate_hz`; null with a one-line
// `error` when the extension names no format that can be written.
std::optional<int> format_for(const std::string& path, int rate_hz, std::string& error);

}  // namespace clipconv
