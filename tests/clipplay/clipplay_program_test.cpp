// The built clipplay run as a user runs it, with the speaker into a WAV file.
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// `status` is -1 when the run gave no exit status. From run_in_terminal, `out` is everything the
// terminal showed, both streams together, and `err` is the helper's own complaint, empty when all
// went well.
struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs clipplay with extra environment variables and standard input from /dev/null.
Result run(const std::vector<std::string>& args, const std::vector<std::string>& env,
           const fs::path& dir) {
    // Every run writes both files afresh, so a Result holds the text of its own run only.
    const fs::path out = dir / "stdout.txt";
    const fs::path err = dir / "stderr.txt";
    std::string command;
    for (const auto& e : env) {
        // Only the value is quoted, because the shell would take a quoted name for a command.
        // PCSIM_CPU=8086 becomes PCSIM_CPU='8086', an empty value becomes '', and a line break
        // passes through unchanged. No value, argument or path may hold a single quote, which
        // would end the quoting.
        const auto equals = e.find('=');
        command += e.substr(0, equals + 1) + "'" + e.substr(equals + 1) + "' ";
    }
    command += CLIPPLAY_PATH;
    for (const auto& a : args) command += " '" + a + "'";
    command += " </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

class ClipplayProgram : public ::testing::Test {
  protected:
    fs::path write_clip(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        return temp_.write_file(name, bytes);
    }
    testsupport::TempDir temp_;
    // Members are initialised in the order they are declared, so temp_ must stay above this
    // reference to its root.
    const fs::path& dir_ = temp_.root();
};

std::vector<double> read_wav(const fs::path& path, int& rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // A failed open returns no samples and leaves `rate` as it was. Callers start it at 0, so
    // their checks on rate or length then fail.
    if (file == nullptr) return {};
    std::vector<double> samples(static_cast<std::size_t>(info.frames));
    // sf_read_double counts items, not frames. The two are equal only for a single channel, which
    // this reader takes for granted.
    sf_read_double(file, samples.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
    return samples;
}

double power_at(const std::vector<double>& samples, int rate, double hz) {
    // This is one term of a Fourier transform: the samples are summed against a cosine and a sine
    // at `hz`, and adding the squares makes the tone's phase irrelevant. The sums are not divided
    // by the length, so only powers from the same recording can be compared.
    double re = 0;
    double im = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(n) / rate;
        re += samples[n] * std::cos(phase);
        im += samples[n] * std::sin(phase);
    }
    return re * re + im * im;
}

TEST_F(ClipplayProgram, ASquareWaveClipSoundsAtItsFrequencyForItsLength) {
    std::vector<std::uint8_t> clip;
    // Each byte is eight equal samples, so a high and a low byte make one period of 16 samples,
    // 1,035.75 Hz. The 4,144 bytes last 2.0 s.
    for (int i = 0; i < 2 * 2072; ++i) clip.push_back(i % 2 == 0 ? 0xFF : 0x00);
    const fs::path path = write_clip("square.raw", clip);
    const fs::path wav = dir_ / "square.wav";
    const Result result = run({path.string()}, {"PCSIM_SPEAKER=wav:" + wav.string()}, dir_);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    int rate = 0;
    const auto samples = read_wav(wav, rate);
    ASSERT_EQ(rate, 48'000);
    const double seconds = static_cast<double>(samples.size()) / rate;
    EXPECT_GE(seconds, 2.0);
    EXPECT_LT(seconds, 4.0);  // start and stop take a moment, more on a loaded machine

    const double tone = 16'571.97 / 16;
    const double at_tone = power_at(samples, rate, tone);
    // The strongest frequency: the odd harmonics of a square wave have a ninth and less of its
    // power, everything else next to nothing.
    for (const double harmonic : {tone * 3, tone * 5}) {
        // The third harmonic has 1/9 of the tone's power and the fifth 1/25, so a factor of 5
        // leaves room below the ideal 9.
        EXPECT_GT(at_tone, 5 * power_at(samples, rate, harmonic)) << harmonic << " Hz";
    }
    // A square wave with equal halves has no even harmonics, hence tone * 2. The neighbours 10
    // percent away would gain power if the clip ran at the wrong speed.
    for (const double other : {tone / 2, tone * 0.9, tone * 1.1, tone * 2, 440.0, 2'000.0}) {
        EXPECT_GT(at_tone, 100 * power_at(samples, rate, other)) << other << " Hz";
    }

    // The count lines rise and the last one is close to the clip's length.
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Voice playback has begun.");
    long previous = -1;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.rfind("Number of bytes played = ", 0), 0u) << line;
        const long count = std::stol(line.substr(25));
        EXPECT_GE(count, previous);
        previous = count;
    }
    // The loop prints the count it took before its wait, so the last line may be a few bytes
    // short of the last byte played (the clip's length less one).
    EXPECT_LE(previous, static_cast<long>(clip.size()) - 1);
    // For these 4,144 bytes the last count has to lie between 4,132 and 4,143.
    EXPECT_GE(previous, static_cast<long>(clip.size()) - 12);
}

TEST_F(ClipplayProgram, AnEmptyFilePlaysTheRingsSilenceOnce) {
    const fs::path path = write_clip("empty.raw", {});
    const fs::path wav = dir_ / "empty.wav";
    const Result result = run({path.string()}, {"PCSIM_SPEAKER=wav:" + wav.string()}, dir_);
    ASSERT_EQ(result.status, 0) << result.err;
    int rate = 0;
    const auto samples = read_wav(wav, rate);
    const double seconds = static_cast<double>(samples.size()) / rate;
    EXPECT_GE(seconds, 16'384 * 8 / 16'571.97);  // 7.9 s
    EXPECT_LT(seconds, 10.0);
    // all_of is also true for no samples at all; the length check above rules that out.
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](double s) { return s == 0.0; }));
    const auto last = result.out.rfind("Number of bytes played = ");
    // The test must stop here if the label is not found, because npos + 25 wraps round to 24 and
    // the number would be read from the wrong place.
    ASSERT_NE(last, std::string::npos);
    const long count = std::stol(result.out.substr(last + 25));
    EXPECT_LE(count, 16'383);
    // The loop's last count is the last one it saw before the end: on a loaded machine the
    // clock may run a few batches (some 8 bytes each) before the loop looks again.
    EXPECT_GE(count, 16'300);
}

// An audio file given as the clip: one line on standard error says what it is, and the player
// plays it all the same, every byte from the first.
TEST_F(ClipplayProgram, AnAudioFileIsNamedAsSuchAndPlayedOn) {
    // No byte of this header is zero, because a string built from a literal ends at the first
    // null.
    const std::string header = "RIFF\x24\x10\x01\x01WAVEfmt ";
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    // The 16 header bytes stay in front and 0x0F fills the rest up to 2,000. What follows the
    // header is no proper sound data, so the opening bytes are enough to bring the notice.
    bytes.resize(2'000, 0x0F);
    const fs::path path = write_clip("speech.wav", bytes);
    const Result result = run({path.string()}, {"PCSIM_SPEAKER=null"}, dir_);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "clipplay: " + path.string() +
                              ": This is an audio file: `clipconv import' turns it into a voice "
                              "file.\n");
    const auto last = result.out.rfind("Number of bytes played = ");
    ASSERT_NE(last, std::string::npos) << result.out;
    // The bound is 1,988. If the 16 header bytes were left out, the count would end at 1,983, so
    // this also shows that they are played.
    EXPECT_GE(std::stol(result.out.substr(last + 25)), static_cast<long>(bytes.size()) - 12);
}

TEST_F(ClipplayProgram, FailuresGiveTheirMessageAndStatusOne) {
    const fs::path clip = write_clip("clip.raw", std::vector<std::uint8_t>(10, 0));
    const fs::path pipe = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string missing = (dir_ / "missing.raw").string();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string out;
        std::string err;  // the file and the reason, beside a message about a file
    };
    // A line on standard error is expected only where the trouble lies with the file itself; the
    // usage, memory and processor cases expect none. Eight KB is less than the 16,384-byte ring.
    const std::vector<Case> cases{
        {{}, {"PCSIM_SPEAKER=null"}, "Include file name on command line.\n", ""},
        {{clip.string(), clip.string()},
         {"PCSIM_SPEAKER=null"},
         "Include file name on command line.\n",
         ""},
        {{missing},
         {"PCSIM_SPEAKER=null"},
         "Error opening file.\n",
         "clipplay: " + missing + ": No such file or directory\n"},
        {{dir_.string()},
         {"PCSIM_SPEAKER=null"},
         "Error opening file.\n",
         "clipplay: " + dir_.string() + ": Is a directory\n"},
        {{clip.string()},
         {"PCSIM_SPEAKER=null", "PCSIM_FREE_KB=8"},
         "Unable to allocate buffer memory.\n",
         ""},
        {{clip.string()},
         {"PCSIM_SPEAKER=null", "PCSIM_CPU=8086"},
         "This program requires an 80286 or equivalent CPU.\n",
         ""},
        {{pipe.string()},
         {"PCSIM_SPEAKER=null"},
         "Error opening file.\n",
         "clipplay: " + pipe.string() + ": Is a named pipe\n"},
    };
    for (const auto& c : cases) {
        const Result result = run(c.args, c.env, dir_);
        EXPECT_EQ(result.status, 1) << c.out;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(ClipplayProgram, SettingsThatCannotBeHonouredStopBeforeTheProgramStarts) {
    const fs::path clip = write_clip("clip.raw", std::vector<std::uint8_t>(10, 0));
    // The last entry of each list is the bad setting, which is why the checks print env.back().
    // Where the speaker is not the one at fault, it is set to null so that it cannot cause the
    // failure.
    const std::vector<std::vector<std::string>> envs{
        {"PCSIM_SPEAKER=wav:/no/such/dir/out.wav"},
        {"PCSIM_SPEAKER=loud"},
        {"PCSIM_SPEAKER=null", "PCSIM_COM1=wav:/no/such/file.wav"},
        {"PCSIM_SPEAKER=null", "PCSIM_COM2=/dev/no-such-tty"},
        {"PCSIM_SPEAKER=null", "PCSIM_CPU=386"},
        {"PCSIM_SPEAKER=null", "PCSIM_FREE_KB=much"},
        // A line break in a value is shown escaped: the message stays one line.
        {"PCSIM_SPEAKER=wav:/no/such\ndir/out.wav"},
        {"PCSIM_SPEAKER=null", "PCSIM_COM1=wav:/no/such\nfile.wav"},
        {"PCSIM_SPEAKER=null", "PCSIM_COM3=/dev/no\nsuch-tty"},
        {"PCSIM_SPEAKER=null", "PCSIM_CPU=8\n086"},
    };
    for (const auto& env : envs) {
        const Result result = run({clip.string()}, env, dir_);
        EXPECT_EQ(result.status, 1) << env.back();
        EXPECT_EQ(result.out, "") << env.back();
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST_F(ClipplayProgram, ASpeakerFileThatIsTheClipIsRefusedAndTheClipKept) {
    std::vector<std::uint8_t> bytes(12'430);
    // Seven is odd, so the bytes run through all 256 values before they repeat, and a lost or
    // shifted stretch shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    const fs::path clip = write_clip("clip.raw", bytes);
    // A second name for the same inode: comparing the two paths as text would not find the clash.
    fs::create_hard_link(clip, dir_ / "link.raw");
    for (const std::string name : {"clip.raw", "link.raw"}) {
        const Result result =
            run({clip.string()}, {"PCSIM_SPEAKER=wav:" + (dir_ / name).string()}, dir_);
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("same file"), std::string::npos) << result.err;
        // Opening the clip as a new WAV file would empty it, so the refusal has to come before the
        // speaker file is opened for writing.
        EXPECT_EQ(slurp(clip), std::string(bytes.begin(), bytes.end())) << name;
    }
}

TEST_F(ClipplayProgram, ASpeakerFileThatADigitizerReadsIsRefusedWhateverItsOptions) {
    // A sound file of the digitizer's, with or without front-end options after its name.
    const std::string sound = (dir_ / "speech.wav").string();
    const std::string original = "RIFF not really a wav, but bytes to keep";
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before clipplay starts.
    std::ofstream(sound, std::ios::binary) << original;
    const fs::path clip = write_clip("clip.raw", std::vector<std::uint8_t>(10, 0));
    // Options follow the file name after a comma, so ",plain" or ",gate=-40" has to be split off
    // before the two files can be compared.
    for (const std::string& com1 :
         {"wav:" + sound, "wav:" + sound + ",plain", "wav:" + sound + ",gate=-40"}) {
        const Result result =
            run({clip.string()}, {"PCSIM_SPEAKER=wav:" + sound, "PCSIM_COM1=" + com1}, dir_);
        EXPECT_EQ(result.status, 1) << com1;
        EXPECT_NE(result.err.find("same file"), std::string::npos) << result.err;
        EXPECT_EQ(slurp(sound), original) << com1;
    }
}

TEST_F(ClipplayProgram, AnEmptySettingMeansItsDefault) {
    const fs::path clip = write_clip("clip.raw", std::vector<std::uint8_t>(10, 0));
    const fs::path wav = dir_ / "out.wav";
    // The helper passes "PCSIM_CPU=" as PCSIM_CPU='', so these variables are set but empty, which
    // is not the same as unset.
    const Result result = run({clip.string()},
                              {"PCSIM_SPEAKER=wav:" + wav.string(),
                               "PCSIM_CPU=", "PCSIM_FREE_KB=", "PCSIM_COM1=", "PCSIM_COM2="},
                              dir_);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Voice playback has begun.\n", 0), 0u) << result.out;
}

// Runs clipplay in a pseudo-terminal, presses `key` once playback has begun and returns what
// the terminal showed and the exit status.
Result run_in_terminal(const std::string& clip, const std::string& key) {
    auto terminal = testsupport::open_pseudo_terminal();
    if (!terminal) return {-1, "", terminal.error()};
    testsupport::ChildOptions options;
    options.argv = {CLIPPLAY_PATH, clip};
    options.environment = {"PCSIM_SPEAKER=null"};
    options.controlling_terminal = terminal->slave.get();
    auto child = testsupport::ChildProcess::start(options);
    if (!child) return {-1, "", child.error()};
    // The child has its own copy of the slave. With ours closed, reading the master ends when the
    // child exits; otherwise the loop would sit out the ten seconds of poll.
    terminal->slave.reset();
    const int master = terminal->master.get();
    std::string shown;
    bool pressed = false;
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 10'000) <= 0) break;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        // On Linux a read from the master fails with EIO once nobody holds the slave open, so this
        // is also the normal way out of the loop.
        if (got <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(got));
        // All the text so far is searched, because a read may end in the middle of the words. A
        // count line shows that playback is running, and `pressed` makes sure the key is sent only
        // once.
        if (!pressed && shown.find("Number of bytes played") != std::string::npos) {
            if (write(master, key.data(), key.size()) != static_cast<ssize_t>(key.size())) break;
            pressed = true;
        }
    }
    const auto status = child->wait_for(std::chrono::seconds(30));
    termios modes{};
    // On Linux the master reports the modes it shares with the slave, so they can still be read
    // after the child has gone. Line editing and echo must both be on again.
    const bool restored = tcgetattr(master, &modes) == 0 && (modes.c_lflag & ICANON) != 0 &&
                          (modes.c_lflag & ECHO) != 0;
    return {status ? status->exit_code() : -1, shown, restored ? "" : "terminal left raw"};
}

TEST_F(ClipplayProgram, EscInTheTerminalStopsPlayback) {
    const fs::path clip = write_clip("long.raw", std::vector<std::uint8_t>(20 * 2072, 0xAA));
    const Result result = run_in_terminal(clip.string(), "\x1b");
    EXPECT_EQ(result.status, 0);
    const auto stopped = result.out.find("Voice playback stopped with <Esc>\r\n");
    ASSERT_NE(stopped, std::string::npos) << result.out.substr(0, 200);
    // The message is 33 characters, and the terminal turns its newline into two more, 35 in all.
    EXPECT_EQ(stopped + 35, result.out.size());  // the last line
    const auto last_count = result.out.rfind("Number of bytes played = ");
    // The clip lasts 20 s. A last count below 10,360 bytes, five seconds' worth, shows that the
    // key ended playback and not the end of the clip.
    EXPECT_LT(std::stol(result.out.substr(last_count + 25)), 5 * 2072);
}

TEST_F(ClipplayProgram, ANamedPipeIsRefusedAtOnceAndTheTerminalRestored) {
    const fs::path pipe = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const Result result = run_in_terminal(pipe.string(), "");
    EXPECT_EQ(result.status, 1);
    // Both streams go to the terminal, so the two lines appear in the order they were written. No
    // count line ever comes, so the helper sends no key.
    EXPECT_EQ(result.out,
              "Error opening file.\r\nclipplay: " + pipe.string() + ": Is a named pipe\r\n");
    // The helper would report "terminal left raw" here if the modes had not been put back.
    EXPECT_EQ(result.err, "");
}

TEST_F(ClipplayProgram, CtrlCInTheTerminalEndsItThroughCtrlBreak) {
    const fs::path clip = write_clip("long.raw", std::vector<std::uint8_t>(20 * 2072, 0xAA));
    const Result result = run_in_terminal(clip.string(), "\x03");
    // 130 is 128 + 2, the shell's customary status for an end by SIGINT. That the Esc message is
    // absent shows the key was not handled as an ordinary stop.
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.out.find("stopped with"), std::string::npos);
}

}  // namespace
