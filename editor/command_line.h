// What kestrune's command line may hold besides --help and --version: at most one file name,
// which the editor loads at start as F3 loads a name typed into its window.
#pragma once

#include <string>
#include <vector>

#include "base/expected.h"

namespace editor {

struct CommandLine {
    // Empty when no file was named.
    std::string start_file;
};

// The meaning of `args` (argv as strings, the program's name first), or a one-line error when
// they name more than one file or a name the editor cannot hold.
base::Expected<CommandLine> parse_command_line(const std::vector<std::string>& args);

}  // namespace editor
