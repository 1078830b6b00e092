// clipconv import AUDIO CLIP | clipconv export CLIP AUDIO: converts between voice data and
// audio files.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/setup/guarded_main.h"
#include "tools/clipconv/clipconv.h"
#include "tools/clipconv/signal_cleanup.h"

static int unguarded_main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const clipconv::SignalCleanup signal_cleanup;
    return clipconv::run(args, stdout, stderr, ::isatty(STDERR_FILENO) != 0);
}

int main(int argc, char** argv) {
    return host::run_guarded("clipconv", [&] { return unguarded_main(argc, argv); });
}
