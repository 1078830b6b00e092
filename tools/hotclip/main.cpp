// hotclip's entry point: the resident player on a machine wired to this computer, kept going by
// a background process. --help and --version, each as the only argument, are answered; any
// other argument is ignored, as the program always ignored its command line.
#include <memory>
#include <string>
#include <vector>

#include "host/resident/run_resident.h"
#include "host/setup/guarded_main.h"
#include "host/setup/help_option.h"
#include "tools/hotclip/builtin_clip.h"
#include "tools/hotclip/hotclip.h"

namespace {

constexpr host::ProgramUsage usage{
    "hotclip", "",
    "Stays in the background and plays its built-in voice clip (2.75 seconds) whenever the left\n"
    "Shift key goes down while nothing plays. The command returns at once and prints nothing;\n"
    "a second start while a copy runs does nothing. End the resident copy with\n"
    "  kill $(cat \"$XDG_RUNTIME_DIR/hotclip.pid\")\n"
    "(without XDG_RUNTIME_DIR the file is /tmp/hotclip-UID.pid). Reading the keyboard needs\n"
    "access to /dev/input (the input group) or, failing that, an X display.\n",
    "  PCSIM_SHIFT    auto (default), evdev:PATH or file:PATH (down while its first byte is 1)\n"
    "  PCSIM_SPEAKER  auto (default sound device), null or wav:PATH\n"
    "  PCSIM_CPU      286 (default) or 8086\n"
    "  PCSIM_FREE_KB  conventional memory free for the program, in KB (default 600)\n"};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (auto status = host::answer_help_or_version(args, usage)) return *status;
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
