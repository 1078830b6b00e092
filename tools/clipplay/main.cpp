// clipplay's entry point: the player on a machine wired to this computer.
#include <memory>
#include <string>
#include <vector>

#include "host/setup/guarded_main.h"
#include "host/setup/help_option.h"
#include "host/setup/run_on_host.h"
#include "host/sound/device_list.h"
#include "host/terminal/line_console.h"
#include "tools/clipplay/clipplay.h"

namespace {

// Two of these settings can stop the player before any sound: it ends with status 1 on an 8086,
// and when the 16 KB ring (16,384 / 16 = 1,024 paragraphs) cannot be allocated.
constexpr host::ProgramUsage usage{
    "clipplay",
    "FILE",
    "Plays a 1-bit voice file from disk through the PC speaker, printing the number of bytes\n"
    "played as it goes. Esc stops it, Ctrl-C breaks it off.\n",
    "  PCSIM_SPEAKER        auto, device:NAME, null or wav:PATH (where the PC speaker sounds)\n"
    "  PCSIM_CPU            286 or 8086\n"
    "  PCSIM_FREE_KB        conventional memory free for the player, in KB\n",
};

}  // namespace

static int unguarded_main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    // An answered option ends the run here with its own status, before a machine is asked for.
    if (const auto answered = host::answer_help_or_version(args, usage)) return *answered;
    if (const auto listed = host::answer_list_devices(args)) return *listed;
    host::ProgramFiles files;
    // Two entries are the program name and one file. With any other count the list stays empty and
    // clipplay_main prints its own message and returns 1.
    if (args.size() == 2) files.push_back({"the clip to play", args[1], false});
    // The lambda borrows `args`, which lives until this call has returned the exit status.
    return host::run_on_host(
        "clipplay", host::terminal::attached_line_console,
        [&](pcsim::Machine& machine) { return tools::clipplay_main(machine, args); }, files);
}

int main(int argc, char** argv) {
    return host::run_guarded("clipplay", [&] { return unguarded_main(argc, argv); });
}
