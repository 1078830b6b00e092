// The two options every program of the kit answers as a Linux command does: --help prints a
// short usage and --version the kit's version, each when it is the only argument.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ProgramUsage {
    std::string_view name;         // "clipplay"
    std::string_view synopsis;     // "FILE" (what follows the name on the usage line)
    std::string_view description;  // one or a few lines: what the program does, its keys
    std::string_view settings;     // the PCSIM_ variables it reads, one per line; may be empty
};

// The kit's version, taken from the project.
std::string_view kit_version();

// The usage text of a program, ending in the line that points to its manual page.
std::string usage_text(const ProgramUsage& usage);

// When args (argv as strings) is exactly the program and "--help" or "--version", prints the
// answer on `out` and returns the exit status 0; otherwise returns nothing and prints nothing,
// so that any other argument (a file named "--help" given as "./--help") keeps its meaning.
std::optional<int> answer_help_or_version(const std::vector<std::string>& args,
                                          const ProgramUsage& usage, std::FILE* out = stdout);

}  // namespace host
