// kestrune's command line.
#include "editor/command_line.h"

#include "editor/editor_state.h"

namespace editor {

base::Expected<CommandLine> parse_command_line(const std::vector<std::string>& args) {
    if (args.size() <= 1) return CommandLine{};
    if (args.size() > 2) return base::failure("one file at a time: kestrune [FILE]");
    const std::string& name = args[1];
    // The editor keeps the name as its file-name window does: up to 63 characters.
    constexpr std::size_t longest_name = file_name_bytes - 1;
    if (name.empty()) return base::failure("the file name is empty");
    if (name.size() > longest_name) {
        return base::failure("the file name is longer than " + std::to_string(longest_name) +
                             " characters: " + name);
    }
    return CommandLine{name};
}

}  // namespace editor
