// --help and --version for every program of the kit.
#include "host/setup/help_option.h"

namespace host {

std::string_view kit_version() {
    return KIT_VERSION;
}

std::string usage_text(const ProgramUsage& usage) {
    std::string text = "Usage: ";
    text += usage.name;
    if (!usage.synopsis.empty()) {
        text += ' ';
        text += usage.synopsis;
    }
    text += "\n\n";
    text += usage.description;
    // Adds the line end only where the description lacks one, so the "\n" that opens the next part
    // always leaves exactly one blank line.
    if (!text.ends_with('\n')) text += '\n';
    if (!usage.settings.empty()) {
        text += "\nSettings (environment variables):\n";
        text += usage.settings;
        if (!text.ends_with('\n')) text += '\n';
    }
    text += "\nSee the manual page, man ";
    text += usage.name;
    text += ", for the whole story.\n";
    return text;
}

std::optional<int> answer_help_or_version(const std::vector<std::string>& args,
                                          const ProgramUsage& usage, std::FILE* out) {
    // args[0] is the program itself, so two entries mean a single argument; "--help" followed by a
    // file name is left to the program.
    if (args.size() != 2) return std::nullopt;
    std::string text;
    if (args[1] == "--help") {
        text = usage_text(usage);
    } else if (args[1] == "--version") {
        text = std::string(usage.name) + " (Kestrune kit) " + std::string(kit_version()) + "\n";
    } else {
        return std::nullopt;
    }
    // The stream may hold the text in its buffer, so a full disk or closed output may show only at
    // the flush; either failure gives status 1.
    std::fputs(text.c_str(), out);
    return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

}  // namespace host
