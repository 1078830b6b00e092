// clipconv's command: which direction, and its messages.
#include "tools/clipconv/clipconv.h"

#include "tools/clipconv/command_line.h"
#include "tools/clipconv/export_audio.h"
#include "tools/clipconv/import_audio.h"
#include "tools/clipconv/progress.h"

namespace clipconv {

// Only the wording lives here: the ranges and defaults it quotes (gate at most 0, depth 4 to 16,
// rate 48000) are enforced by the option table in command_line.cpp and the option structs in its
// header. Change one there and this text must be changed by hand.
const host::ProgramUsage usage{
    "clipconv",
    "import [OPTIONS] AUDIO CLIP\n"
    "       clipconv export [OPTIONS] CLIP AUDIO",
    "Converts between voice data (CLIP: raw 1-bit samples at 16,571.97 Hz, eight to a byte,\n"
    "the first in bit 7) and audio files of any format libsndfile reads or writes (AUDIO:\n"
    "WAV, FLAC, AIFF, Ogg and more). Files of any length are converted as they are read.\n"
    "The output is written to a new file beside it and put in place only once it is whole;\n"
    "the input and the output may not be the same file.\n"
    "\n"
    "import AUDIO CLIP\n"
    "  Mixes AUDIO to mono and passes it through the kit's digitizer front end at its own\n"
    "  rate: the DC level removed, the speech emphasised (+6 dB per octave from 300 Hz to\n"
    "  6 kHz) and gated. The trellis then chooses the 16,571.97 bits a second whose sound is\n"
    "  nearest to it; with --encoder comparator the bits are the wav: digitizer's, bit for\n"
    "  bit (the sign at every sample's moment). Options:\n"
    "  --plain          the plain comparator: the sign of the DC-free signal alone, without\n"
    "                   emphasis or gate (the digitizers' \",plain\")\n"
    "  --gate DB        the gate's threshold in dB of full scale, at most 0, or off\n"
    "                   (default -50; the digitizers' \",gate=DB\")\n"
    "  --front-end OPTS the digitizers' front end options, comma-separated: plain, gate=DB,\n"
    "                   zero=HZ (the emphasis's corner, 0 to 1000; 0 is a first\n"
    "                   difference; default 300), order=1|2, top=HZ|off (default 6000),\n"
    "                   hysteresis=DB|off (default off)\n"
    "  --encoder NAME   how the bits are chosen: trellis (the default; a search over the\n"
    "                   next bits), feedback1 or feedback2 (error feedback through a model\n"
    "                   of the ear of one or two poles), comparator (one bit at a time, as\n"
    "                   the digitizers do; the default with --plain)\n"
    "  --trellis-depth N  the bits the trellis looks ahead, 4 to 16 (default 8)\n"
    "  --gain DB        amplifies (or, negative, attenuates) AUDIO first (default 0)\n"
    "  --start SECONDS  begins this far into AUDIO (default 0)\n"
    "  --length SECONDS takes at most this much of AUDIO (default: to its end)\n"
    "\n"
    "export CLIP AUDIO\n"
    "  Renders CLIP as the PC speaker plays it, with the kit's own speaker synthesis, into\n"
    "  AUDIO in the format its extension names (.wav, .flac, .aiff, .ogg, ...), mono,\n"
    "  16-bit where the format has it. Options:\n"
    "  --rate HZ        the sample rate of AUDIO (default 48000)\n"
    "  --integrate      adds the de-emphasis that undoes the import's emphasis, for\n"
    "                   listening; leave it out to hear the clip as the speaker plays it\n"
    "  --force          exports CLIP even when it begins as an audio file does (WAV,\n"
    "                   FLAC, ...), which is refused otherwise: such a file is no clip\n"
    "\n"
    "Options may also be written --name=VALUE; -- ends the options. A progress line is\n"
    "shown on standard error when it is a terminal. Exit status: 0 after a complete\n"
    "conversion, 1 after a usage error or a failure, with one line on standard error,\n"
    "128 plus the signal's number after Ctrl-C, SIGTERM or SIGHUP; no partial output is\n"
    "left either way.\n",
    ""};

namespace {

// Returns the exit status as well as printing, so a caller can report and leave in one return
// statement. The prefix and the newline are added here; an error text passed in carries neither.
int fail(std::FILE* err, const std::string& error) {
    std::fprintf(err, "clipconv: %s\n", error.c_str());
    return 1;
}

}  // namespace

// Each stage either ends the run with a status or hands on to the next: help or version, then the
// command line, then the conversion. Both directions yield the same base::Expected<void>, so
// success and failure are turned into a status in one place at the end.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
        bool err_is_terminal) {
    // This has to come before the parsing, which would refuse a lone --help as an unknown command.
    // A value here is the exit status of a request already answered on `out`; an empty one means
    // there is a conversion to do.
    if (const auto answered = host::answer_help_or_version(args, usage, out)) return *answered;
    // Parsing opens no files, so a usage error ends the run before the input or the output is
    // touched.
    const auto command = parse_command_line(args);
    if (!command) return fail(err, command.error());
    const bool importing = command->direction == Direction::import_audio;
    // The null stream stands for "show no figures", which keeps them out of a log or a pipe when
    // standard error is redirected. The conversions take the same Progress either way and need no
    // test of their own.
    Progress progress(err_is_terminal ? err : nullptr, importing ? "imported" : "exported");
    const base::Expected<void> done =
        importing
            ? import_audio(command->input, command->output, command->import_options, progress)
            : export_audio(command->input, command->output, command->export_options, progress);
    // The message below stands on a line of its own, not after the figures.
    progress.break_off();
    // The error is read only when `done` holds none of the success state; a finished conversion
    // prints no message and gives 0.
    return done ? 0 : fail(err, done.error());
}

}  // namespace clipconv
