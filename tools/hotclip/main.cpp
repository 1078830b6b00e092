// hotclip's entry point: the resident player on a machine wired to this computer, kept going by
// a background process. --help, --version, --list-devices, --status and --stop, each as the only
// argument, are
// answered. A plain word is ignored, as the program always ignored its command line; anything
// else that looks like an option (a mistyped --stop, an option among other arguments) gets the
// usage and status 1 rather than a player started by mistake.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/resident/lock_file.h"
#include "host/resident/run_resident.h"
#include "host/setup/guarded_main.h"
#include "host/setup/help_option.h"
#include "host/sound/device_list.h"
#include "tools/hotclip/builtin_clip.h"
#include "tools/hotclip/hotclip.h"

namespace {

constexpr host::ProgramUsage usage{
    "hotclip", "",
    "Stays in the background and plays its built-in voice clip (2.75 seconds) whenever the left\n"
    "Shift key goes down while nothing plays. The command returns at once and prints nothing;\n"
    "a second start while a copy runs does nothing. End the resident copy with\n"
    "  hotclip --stop\n"
    "and see whether one runs with hotclip --status. Its lock file, which holds its process id,\n"
    "is $XDG_RUNTIME_DIR/hotclip.pid, or ${TMPDIR:-/tmp}/hotclip-UID.pid where XDG_RUNTIME_DIR\n"
    "is unset. Reading the keyboard needs access to /dev/input (the input group) or, failing\n"
    "that, an X display.\n",
    "  PCSIM_SHIFT    auto (default), evdev:PATH or file:PATH (down while its first byte is 1)\n"
    "  PCSIM_SPEAKER  auto (default sound device), device:NAME (--list-devices lists them),\n"
    "                 null or wav:PATH\n"
    "  PCSIM_CPU      286 (default) or 8086\n"
    "  PCSIM_FREE_KB  conventional memory free for the program, in KB (default 600)\n"};

// Asked once --help, --version, --status and --stop alone have been answered: the first
// argument that looks like an option, or null.
const std::string* unknown_option(const std::vector<std::string>& args) {
    const auto found = std::find_if(args.begin() + 1, args.end(),
                                    [](const std::string& arg) { return arg.starts_with('-'); });
    return found == args.end() ? nullptr : &*found;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (auto status = host::answer_help_or_version(args, usage)) return *status;
    if (auto listed = host::answer_list_devices(args)) return *listed;
    if (args.size() == 2 && args[1] == "--status")
        return host::resident_status_command("hotclip", host::process_environment());
    if (args.size() == 2 && args[1] == "--stop")
        return host::resident_stop_command("hotclip", host::process_environment());
    if (const std::string* unknown = unknown_option(args)) {
        std::fprintf(stderr,
                     "hotclip: unknown option \"%s\" (each option is the only argument)\n%s",
                     unknown->c_str(), host::usage_text(usage).c_str());
        return 1;
    }
    std::unique_ptr<tools::HotClip> hotclip;
    const host::ResidentProgram program{
        [&](pcsim::Machine& machine) {
            hotclip = std::make_unique<tools::HotClip>(machine, tools::builtin_clip());
            return hotclip->main();
        },
        [&](pcsim::Machine&) { hotclip.reset(); },
    };
    return host::run_guarded("hotclip", [&] { return host::run_resident("hotclip", program); });
}
