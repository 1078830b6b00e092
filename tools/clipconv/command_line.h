// clipconv's command line: the direction, the two files and the options of that direction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "host/digitizer/shaped_encoder.h"
#include "host/digitizer/speech_front_end.h"

namespace clipconv {

// The encoders live beside the comparator, so that every edition that imports audio has them.
using host::default_encoder;
using host::Encoder;
using host::encoder_named;
using host::ShapedEncoder;

struct ImportOptions {
    host::FrontEndOptions front_end;
    std::optional<Encoder> encoder;  // default_encoder's when absent
    int trellis_depth = ShapedEncoder::default_depth;
    double gain_db = 0.0;
    double start_seconds = 0.0;
    std::optional<double> length_seconds;  // to the end of the file when absent
};

struct ExportOptions {
    static constexpr int default_rate_hz = 48'000;
    int rate_hz = default_rate_hz;
    bool integrate = false;  // de-emphasis that undoes the import's emphasis
    bool force = false;      // exports a clip that begins as an audio file does
};

enum class Direction { import_audio, export_audio };

struct Command {
    Direction direction = Direction::import_audio;
    std::string input;
    std::string output;
    ImportOptions import_options;
    ExportOptions export_options;
};

// `args` as main gets them (the program's name first). Options may stand before, between or
// after the files, as "--name value" or "--name=value"; "--" ends them. A one-line error for
// anything else.
base::Expected<Command> parse_command_line(const std::vector<std::string>& args);

}  // namespace clipconv
