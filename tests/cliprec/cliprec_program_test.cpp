// The built cliprec run as a user runs it: what it refuses leaves every file as it was.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Reads in binary so that bytes compare exactly. A file that can't be opened gives an empty
// string, the same as an empty file, so tests that care whether a file was created ask
// `fs::exists` instead.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Goes through the shell: `env` is pasted unquoted before the program path, so its assignments
// hold for that one command and the caller quotes any path inside it. Each argument is put in
// single quotes, which means none may contain one itself. The two output files land in `dir` and
// are overwritten by the next run there.
Result run(const std::string& env, const std::vector<std::string>& args, const fs::path& dir) {
    std::string command = env + " " + CLIPREC_PATH;
    for (const auto& a : args) command += " '" + a + "'";
    command +=
        " </dev/null >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    // `std::system` returns a wait status, not an exit code: on Linux an exit with 1 arrives as
    // 256 and is unpacked to 1 here. A shell that could not be started or did not exit normally
    // gives -1, which no test expects.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out.txt"), slurp(dir / "err.txt")};
}

TEST(CliprecProgram, ARecordingOverItsOwnSoundFileIsRefusedAndTheFileKept) {
    testsupport::TempDir dir;
    const std::string sound = dir.write_file("voice.wav", std::vector<std::uint8_t>(300, 0x33));
    const fs::path link = dir.root() / "link.wav";
    // The destination is given through a link, so its path differs from the one in PCSIM_COM2 and
    // comparing the two names as text would not find that they are one file.
    fs::create_symlink(sound, link);
    const Result result = run("PCSIM_SPEAKER=null PCSIM_COM2='wav:" + sound + "'",
                              {link.string(), "1", "2"}, dir.root());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("the recording"), std::string::npos) << result.err;
    // The byte 0x33 is the character '3', so 300 of them must still be there; a file truncated on
    // opening would read back empty.
    EXPECT_EQ(slurp(sound), std::string(300, '3'));
}

TEST(CliprecProgram, ABadArgumentOrFileIsNamedWithTheReason) {
    testsupport::TempDir dir;
    const std::string usage = "Usage: cliprec <dest file> <seconds> [port 1-4]\n";
    const std::string take = dir.path("take.raw");
    const std::string nowhere = dir.path("no/such/take.raw");
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    // The message's count leaves out the program's own name: `{take}` is reported as 1 argument.
    // Bad usage and bad files both put a fixed text on standard output and the particular reason
    // on standard error.
    const Case cases[] = {
        {{take},
         usage,
         "cliprec: expected a file, a number of seconds and perhaps a port, got 1 argument\n"},
        {{take, "1.5"}, usage, "cliprec: 1.5: the seconds must be a whole number from 1 on\n"},
        {{take, "0"}, usage, "cliprec: 0: the seconds must be a whole number from 1 on\n"},
        {{take, "1", "5"}, usage, "cliprec: 5: the port must be 1, 2, 3 or 4\n"},
        {{nowhere, "1"},
         "File write error.\n",
         "cliprec: " + nowhere + ": No such file or directory\n"},
        {{dir.root().string(), "1"},
         "File write error.\n",
         "cliprec: " + dir.root().string() + ": Is a directory\n"},
    };
    for (const Case& c : cases) {
        const Result result = run("PCSIM_SPEAKER=null PCSIM_COM1=none", c.args, dir.root());
        EXPECT_EQ(result.status, 1) << c.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    // The first four cases all name this file, so one check after the loop shows that none of them
    // created it.
    EXPECT_FALSE(fs::exists(take));
}

TEST(CliprecProgram, APortWithNoDigitizerIsSaidOnceAndRecordsSilence) {
    testsupport::TempDir dir;
    const fs::path take = dir.root() / "take.raw";
    const Result result =
        run("PCSIM_SPEAKER=null PCSIM_COM2=none", {take.string(), "1", "2"}, dir.root());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    // The whole of standard error is compared, so a second notice, or a progress line written
    // while it goes to a file, would fail here.
    EXPECT_EQ(result.err,
              "cliprec: COM2 has no digitizer, so the recording is silence; choose one with "
              "PCSIM_COM2=mic, PCSIM_COM2=wav:FILE or PCSIM_COM2=/dev/ttyUSB0 (a serial "
              "device)\n");
    const std::string bytes = slurp(take);
    // One second comes to about 2,072 bytes; anything from 2,032 to 2,112 passes, a margin of
    // roughly 2%.
    EXPECT_NEAR(static_cast<double>(bytes.size()), 2'072, 40);
    // The expected text takes its length from the recording itself, so this checks only that every
    // byte is zero. An empty file would pass it and is caught by the size check above.
    EXPECT_EQ(bytes, std::string(bytes.size(), '\0'));
}

TEST(CliprecProgram, AMissingSoundFileIsSaidInTheSystemsWords) {
    testsupport::TempDir dir;
    const std::string sound = dir.path("missing.wav");
    const Result result = run("PCSIM_SPEAKER=null PCSIM_COM1='wav:" + sound + "'",
                              {dir.path("take.raw"), "1"}, dir.root());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "cliprec: PCSIM_COM1: cannot read the sound file \"" + sound +
                              "\": No such file or directory\n");
}

TEST(CliprecProgram, AnOldProcessorIsRefusedBeforeTheFileIsCreated) {
    testsupport::TempDir dir;
    const fs::path target = dir.root() / "new.raw";
    const Result result = run("PCSIM_SPEAKER=null PCSIM_COM1=none PCSIM_CPU=8086",
                              {target.string(), "1"}, dir.root());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "This program requires an 80286 or equivalent CPU.\n");
    EXPECT_FALSE(fs::exists(target));
}

// Runs cliprec in a pseudo-terminal with COM1 unwired, presses `key` once the recording has run
// for a moment and returns what the terminal showed, the exit status and how long it ran.
struct TerminalRun {
    // Stays -1 when the terminal or the child could not be set up, or when no exit status came
    // within the wait, so a failed setup can't pass for a clean exit.
    int status = -1;
    std::string shown;
    bool restored = false;
    double seconds = 0.0;
};

// One loop both watches the output and decides when to press the key. It ends when the terminal
// closes, when a write or poll fails, or when nothing is shown for 10 seconds after the key.
TerminalRun record_in_terminal(const std::string& file, const std::string& key) {
    TerminalRun run;
    auto terminal = testsupport::open_pseudo_terminal();
    if (!terminal) return run;
    testsupport::ChildOptions options;
    options.argv = {CLIPREC_PATH, file, "60"};
    options.environment = {"PCSIM_SPEAKER=null", "PCSIM_COM1=none"};
    options.controlling_terminal = terminal->slave.get();
    const auto started = std::chrono::steady_clock::now();
    auto child = testsupport::ChildProcess::start(options);
    if (!child) return run;
    // The child has its own copy of the slave side. While the parent kept this one open, the
    // master would not report the end of the terminal when the child exits, and a child that died
    // before the key was pressed could leave the loop polling for ever.
    terminal->slave.reset();
    const int master = terminal->master.get();
    bool pressed = false;
    for (;;) {
        // The progress line shows that it records: the key goes once it has for a second.
        const bool recording = run.shown.find(" of 60 s  level |") != std::string::npos &&
                               std::chrono::steady_clock::now() - started > std::chrono::seconds(1);
        if (recording && !pressed) {
            if (write(master, key.data(), key.size()) != static_cast<ssize_t>(key.size())) break;
            pressed = true;
        }
        pollfd ready{master, POLLIN, 0};
        // Before the key the wait is only 200 ms, so that the one-second condition is looked at
        // again even if nothing new is shown. Afterwards 10 seconds of silence counts as the end.
        const int polled = poll(&ready, 1, pressed ? 10'000 : 200);
        if (polled == 0 && !pressed) continue;
        if (polled <= 0) break;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        // On Linux, reading the master after the last slave has closed fails with EIO rather than
        // returning 0, so both are taken as the normal end of output.
        if (got <= 0) break;
        run.shown.append(buffer, static_cast<std::size_t>(got));
    }
    const auto status = child->wait_for(std::chrono::seconds(30));
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    termios modes{};
    // The master still answers for the terminal's modes after the child has gone. Line input and
    // echo must both be on, as a shell would need them.
    run.restored = tcgetattr(master, &modes) == 0 && (modes.c_lflag & ICANON) != 0 &&
                   (modes.c_lflag & ECHO) != 0;
    run.status = status ? status->exit_code() : -1;
    return run;
}

TEST(CliprecProgram, EscInTheTerminalEndsTheRecordingAndKeepsWhatWasRecorded) {
    testsupport::TempDir dir;
    const fs::path file = dir.root() / "take.raw";
    const TerminalRun run = record_in_terminal(file.string(), "\x1b");
    EXPECT_EQ(run.status, 0) << run.shown;
    EXPECT_LT(run.seconds, 30.0);  // of the 60 asked for
    EXPECT_TRUE(run.restored);
    // A terminal with echo on shows Esc as "^[", so its absence tells that echo was off when the
    // key arrived.
    EXPECT_EQ(run.shown.find("^["), std::string::npos) << run.shown;
    // The line was rewritten in place as it recorded, and ended with its last figure.
    EXPECT_NE(run.shown.find("\r\x1b[Kcliprec: 0."), std::string::npos) << run.shown;
    // Searching from the last rewrite on makes sure the line break follows the final figure and
    // not an earlier one.
    const auto last = run.shown.rfind("\r\x1b[Kcliprec: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(run.shown.find(" of 60 s  level |                    |\r\n", last), std::string::npos)
        << "an unwired port hears nothing: " << run.shown.substr(last);
    // About a second of samples at 2,072 bytes a second, written out whole.
    const auto bytes = fs::file_size(file);
    // The bounds are wide because the key's timing varies: 500 bytes is about a quarter of a
    // second, and the upper limit of 62,160 is half of what the full 60 seconds would give.
    EXPECT_GT(bytes, 500u);
    EXPECT_LT(bytes, 30u * 2'072u);
}

TEST(CliprecProgram, CtrlCInTheTerminalBreaksTheRecordingOff) {
    testsupport::TempDir dir;
    const TerminalRun run = record_in_terminal((dir.root() / "take.raw").string(), "\x03");
    // 130 is the shell's convention for an interrupt: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(run.status, 130) << run.shown;
    EXPECT_LT(run.seconds, 30.0);
    EXPECT_TRUE(run.restored);
}

}  // namespace
