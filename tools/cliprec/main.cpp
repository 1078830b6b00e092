// cliprec's entry point: the recorder on a machine wired to this computer.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "host/setup/guarded_main.h"
#include "host/setup/help_option.h"
#include "host/setup/run_on_host.h"
#include "host/sound/device_list.h"
#include "host/terminal/line_console.h"
#include "tools/cliprec/cliprec.h"

namespace {

constexpr host::ProgramUsage usage{
    "cliprec",
    "FILE SECONDS [PORT]",
    "Records a 1-bit voice file straight to disk from the digitizer on COM port PORT (1 to 4,\n"
    "default 1) for SECONDS seconds.\n",
    "  PCSIM_COM1..4        none, mic, mic:NAME, wav:PATH or a serial device (the digitizers)\n"
    "  (--list-devices lists the NAMEs)\n"
    "  PCSIM_SPEAKER        auto, device:NAME, null or wav:PATH\n"
    "  PCSIM_CPU            286 or 8086\n"
    "  PCSIM_FREE_KB        conventional memory free for the recorder, in KB\n",
};

}  // namespace

static int unguarded_main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (const auto answered = host::answer_help_or_version(args, usage)) return *answered;
    if (const auto listed = host::answer_list_devices(args)) return *listed;
    // The progress line is drawn only on a terminal: a script's log gets none of it.
    const bool progress_line = ::isatty(STDERR_FILENO) == 1;
    host::ProgramFiles files;
    if (args.size() == 3 || args.size() == 4) files.push_back({"the recording", args[1], true});
    return host::run_on_host(
        // Esc typed on the terminal ends the recording: the console takes it to the keyboard.
        "cliprec", host::terminal::attached_line_console,
        [&](pcsim::Machine& machine) { return tools::cliprec_main(machine, args, progress_line); },
        files, host::SpeakerUse::unheard);
}

int main(int argc, char** argv) {
    return host::run_guarded("cliprec", [&] { return unguarded_main(argc, argv); });
}
