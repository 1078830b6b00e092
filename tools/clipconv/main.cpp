// clipconv import AUDIO CLIP | clipconv export CLIP AUDIO: converts between voice data and
// audio files.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/clipconv/clipconv.h"
#include "tools/clipconv/signal_cleanup.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const clipconv::SignalCleanup signal_cleanup;
    return clipconv::run(args, stdout, stderr, ::isatty(STDERR_FILENO) != 0);
}
