// How the programs end with the speaker into a WAV file, run as a user runs them: a file that
// cannot be written to its end fails the run with one line, and an ending signal at any moment
// leaves a header that matches the data.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Launch {
    std::vector<std::string> args;
    std::vector<std::string> env;
    // Files may grow to this many bytes; a write past it fails ("File too large").
    rlim_t file_size_limit = RLIM_INFINITY;
    std::string stderr_path;
};

// Starts the program with standard input from /dev/null and output to /dev/null (standard
// error to a file).
base::Expected<testsupport::ChildProcess> launch(const Launch& what) {
    testsupport::ChildOptions options;
    options.argv = what.args;
    options.environment = what.env;
    options.input = options.output = testsupport::Stream::null();
    options.error = what.stderr_path.empty() ? testsupport::Stream::null()
                                             : testsupport::Stream::file(what.stderr_path);
    if (what.file_size_limit != RLIM_INFINITY) options.file_size_limit = what.file_size_limit;
    return testsupport::ChildProcess::start(options);
}

// The exit status, or 128 + the signal that ended the process; -1 when it did not end in time
// (it is then killed).
int wait_for(base::Expected<testsupport::ChildProcess>& child) {
    if (!child) {
        ADD_FAILURE() << child.error();
        return -1;
    }
    const auto status = child->wait_for(std::chrono::seconds(60));
    return status ? status->shell_code() : -1;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// Empty when the WAV file's header describes exactly the data in it.
std::string header_mismatch(const std::string& path) {
    const std::string bytes = slurp(path);
    if (bytes.size() < 44) return "only " + std::to_string(bytes.size()) + " bytes";
    const std::uint64_t data = bytes.size() - 44;
    if (le32(bytes, 40) != data || le32(bytes, 4) != bytes.size() - 8 || data % 2 != 0) {
        return "header says " + std::to_string(le32(bytes, 40)) + " data bytes, the file has " +
               std::to_string(data);
    }
    return {};
}

class SoundEnding : public ::testing::Test {
  protected:
    // A clip of a few seconds: a square wave, so that the speaker sounds all along.
    std::string clip() {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 8'000; ++i) bytes.push_back(i % 2 == 0 ? 0xFF : 0x00);
        return temp_.write_file("clip.raw", bytes);
    }
    testsupport::TempDir temp_;
};

TEST_F(SoundEnding, ASpeakerFileThatCannotGrowFailsEveryProgramWithOneLine) {
    // 30,000 bytes hold about a third of a second of sound; cliprec's own file is far smaller.
    constexpr rlim_t limit = 30'000;
    const std::string wav = temp_.path("speaker.wav");
    const std::string clip_path = clip();
    struct Program {
        std::string name;
        std::vector<std::string> args;
    };
    const Program programs[] = {
        {"clipplay", {CLIPPLAY_PATH, clip_path}},
        {"cliprec", {CLIPREC_PATH, temp_.path("recorded.raw"), "2"}},
    };
    for (const Program& program : programs) {
        const std::string err = temp_.path(program.name + ".err");
        auto run =
            launch({program.args, {"PCSIM_SPEAKER=wav:" + wav, "PCSIM_COM1=none"}, limit, err});
        EXPECT_EQ(wait_for(run), 1) << program.name;
        // The recorder says first that COM1 has no digitizer.
        const std::string note = program.name == "cliprec"
                                     ? "cliprec: COM1 has no digitizer, so the recording is "
                                       "silence; choose one with PCSIM_COM1=mic, "
                                       "PCSIM_COM1=wav:FILE or PCSIM_COM1=/dev/ttyUSB0 (a "
                                       "serial device)\n"
                                     : "";
        EXPECT_EQ(slurp(err), note + program.name +
                                  ": PCSIM_SPEAKER: cannot write the WAV file \"" + wav +
                                  "\": File too large\n");
        EXPECT_EQ(fs::file_size(wav), limit);
        EXPECT_EQ(header_mismatch(wav), "") << program.name;
    }
}

TEST_F(SoundEnding, AnEndingSignalAtAnyMomentLeavesAHeaderThatMatchesTheData) {
    const std::string wav = temp_.path("speaker.wav");
    const std::string clip_path = clip();
    std::mt19937 random(20'261'220);
    std::uniform_int_distribution<int> delay_ms(5, 400);
    const int signals[] = {SIGTERM, SIGHUP, SIGINT};
    int files_made = 0;
    for (int run = 0; run < 24; ++run) {
        const int signal_number = signals[run % 3];
        fs::remove(wav);
        auto player = launch({{CLIPPLAY_PATH, clip_path},
                              {"PCSIM_SPEAKER=wav:" + wav, "PCSIM_COM1=none"},
                              RLIM_INFINITY,
                              ""});
        ASSERT_TRUE(player) << player.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        player->signal(signal_number);
        const int status = wait_for(player);
        // SIGINT reaches the program as Ctrl-Break, which ends it.
        EXPECT_TRUE(status == 128 + signal_number || signal_number == SIGINT)
            << "signal " << signal_number << " gave status " << status;
        if (!fs::exists(wav)) continue;  // ended before the file was made
        ++files_made;
        EXPECT_EQ(header_mismatch(wav), "") << "run " << run << ", signal " << signal_number;
    }
    // Most signals come long after the file is made: a test in which none did checked nothing.
    EXPECT_GT(files_made, 0) << "no run made the speaker's file";
}

}  // namespace
