// kestrune's entry point: the editor on a machine wired to this computer, its screen drawn in
// the terminal. A full-screen program needs a terminal: without one it says so and ends
// before anything is drawn.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "editor/command_line.h"
#include "editor/editor_main.h"
#include "host/setup/guarded_main.h"
#include "host/setup/help_option.h"
#include "host/setup/run_on_host.h"
#include "host/sound/device_list.h"
#include "host/terminal/full_screen_terminal.h"
#include "host/terminal/terminal_console.h"

namespace {

constexpr host::ProgramUsage usage{
    "kestrune",
    "[FILE]",
    "A full-screen editor for 1-bit voice files that treats a buffer of up to 512 KB like a\n"
    "tape: play, record from a digitizer on a COM port, stop, choose the port. Its screen lists\n"
    "the keys; Esc leaves it. It needs a terminal of at least 80 x 24 with cursor addressing.\n"
    "FILE is loaded at start as F3 loads it: a missing one is offered to be created, one\n"
    "larger than the buffer to be edited in its first part.\n",
    "  PCSIM_SPEAKER        auto, device:NAME, null or wav:PATH (where the PC speaker sounds)\n"
    "  PCSIM_COM1..4        none, mic, mic:NAME, wav:PATH or a serial device (the digitizers)\n"
    "  (--list-devices lists the NAMEs)\n"
    "  PCSIM_CPU            286 or 8086\n"
    "  PCSIM_FREE_KB        conventional memory free for the editor, in KB\n",
};

}  // namespace

// Holds the whole run so that main can pass it to run_guarded as one callable. Each early return
// hands back an exit status before the editor has started.
static int unguarded_main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    // Help, version and the device list are answered before the terminal is opened, so they also
    // work where there is no full-screen terminal, for instance with the output sent to a pipe.
    if (const auto answered = host::answer_help_or_version(args, usage)) return *answered;
    if (const auto listed = host::answer_list_devices(args)) return *listed;
    // A bad command line is reported while the terminal is still untouched, so the message goes to
    // stderr as ordinary text.
    const auto command_line = editor::parse_command_line(args);
    if (!command_line) {
        std::fprintf(stderr, "kestrune: %s\n", command_line.error().c_str());
        return 1;
    }
    const auto terminal = host::terminal::open_full_screen_terminal();
    if (!terminal) {
        std::fprintf(stderr, "kestrune: %s\n", terminal.error().c_str());
        return 1;
    }
    // This callback and the one that starts the editor capture locals by reference, so neither may
    // be called after this function has returned. The console draws on the descriptor held by
    // `terminal`, which therefore has to stay in scope until run_on_host is done.
    const auto full_screen = [&](pcsim::Machine& machine) {
        auto console = std::make_unique<host::terminal::TerminalConsole>(terminal->output_fd);
        console->attach(machine);
        return console;
    };
    host::ProgramFiles files;
    // Without a FILE argument the list stays empty, and editor_main is still called, with an empty
    // name.
    if (!command_line->start_file.empty())
        files.push_back({"the file to edit", command_line->start_file, true});
    return host::run_on_host(
        "kestrune", full_screen,
        [&](pcsim::Machine& machine) {
            return editor::editor_main(machine, command_line->start_file);
        },
        files, host::SpeakerUse::heard_now_and_then);
}

int main(int argc, char** argv) {
    // Argument parsing and terminal opening run inside the guard too, not just the editor.
    return host::run_guarded("kestrune", [&] { return unguarded_main(argc, argv); });
}
