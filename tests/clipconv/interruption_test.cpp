// The built clipconv stopped part way: by an ending signal at a moment during a long
// conversion, and by a write that fails after the progress line has been shown.
#include <sndfile.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "tests/clipconv/clipconv_fixture.h"
#include "tests/support/child_process.h"

namespace {

using namespace clipconv_test;
namespace fs = std::filesystem;

// The longest a conversion here may take on a loaded machine before the test gives up on it.
constexpr std::chrono::seconds patience{60};

class ClipconvInterrupted : public ClipconvTest {
  protected:
    // The new file beside the destination, once it has grown past `bytes`.
    bool new_file_grew(std::size_t bytes) const {
        for (const auto& entry : fs::directory_iterator(dir_.root())) {
            const std::string name = entry.path().filename().string();
            if (name.find(".clipconv-") != std::string::npos && entry.file_size() > bytes)
                return true;
        }
        return false;
    }

    // clipconv with `args`, standard streams on /dev/null unless `options` says otherwise.
    static base::Expected<testsupport::ChildProcess> start(
        const std::vector<std::string>& args, testsupport::ChildOptions options = null_streams()) {
        options.argv = {CLIPCONV_PROGRAM};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        return testsupport::ChildProcess::start(options);
    }

    static testsupport::ChildOptions null_streams() {
        testsupport::ChildOptions options;
        options.input = options.output = options.error = testsupport::Stream::null();
        return options;
    }

    // Sends `signal` once the conversion has written its first megabyte; the exit status, or -1
    // when it did not end by exiting.
    int interrupt(const std::vector<std::string>& args, int signal) const {
        auto child = start(args);
        if (!child) {
            ADD_FAILURE() << child.error();
            return -1;
        }
        const auto give_up = std::chrono::steady_clock::now() + patience;
        while (!new_file_grew(1'000'000) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        child->signal(signal);
        const auto status = child->wait_for(patience);
        return status ? status->exit_code() : -1;
    }
};

TEST_F(ClipconvInterrupted, AnEndingSignalRemovesTheNewFileAndLeavesTheOldOne) {
    // An hour of voice data exports for a good while; two hours of sound import for a while.
    std::vector<std::uint8_t> hour(3'600 * 2'072);
    for (std::size_t i = 0; i < hour.size(); ++i) hour[i] = static_cast<std::uint8_t>(i * 37);
    const std::string clip = dir_.write_file("hour.raw", hour);
    Audio sound{8'000, 1, std::vector<float>(2 * 3'600 * 8'000, 0.25f)};
    write_audio(dir_.path("hours.wav"), sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    sound.samples.clear();
    const std::vector<std::uint8_t> old_bytes(300, 9);
    dir_.write_file("old.wav", old_bytes);
    dir_.write_file("old.raw", old_bytes);
    const auto before = files_in_folder();

    struct Case {
        std::vector<std::string> args;
        std::string old_file;
        int signal;
    };
    const Case cases[] = {
        {{"export", clip, dir_.path("old.wav")}, "old.wav", SIGINT},
        {{"export", clip, dir_.path("old.wav")}, "old.wav", SIGTERM},
        {{"export", clip, dir_.path("new.wav")}, "", SIGHUP},
        {{"import", dir_.path("hours.wav"), dir_.path("old.raw")}, "old.raw", SIGTERM},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interrupt(c.args, c.signal), 128 + c.signal) << c.args[0] << " " << c.signal;
        EXPECT_EQ(files_in_folder(), before) << c.args[0] << " " << c.signal;
        if (!c.old_file.empty()) {
            EXPECT_EQ(read_bytes(dir_.path(c.old_file)), old_bytes);
        }
    }
}

TEST_F(ClipconvInterrupted, AFailureAfterTheProgressLineStartsALineOfItsOwn) {
    // A minute of voice data exported onto a terminal into a file that may not pass 1 MB.
    dir_.write_file("minute.raw", std::vector<std::uint8_t>(60 * 2'072, 0x5a));
    auto terminal = testsupport::open_pseudo_terminal();
    ASSERT_TRUE(terminal) << terminal.error();
    testsupport::ChildOptions options;
    options.controlling_terminal = terminal->slave.get();
    options.file_size_limit = 1'000'000;
    auto child = start({"export", dir_.path("minute.raw"), dir_.path("minute.wav")}, options);
    ASSERT_TRUE(child) << child.error();
    terminal->slave.reset();
    const std::string shown = testsupport::read_until_end(terminal->master.get(), patience).first;
    const auto status = child->wait_for(patience);
    ASSERT_TRUE(status) << "clipconv did not end";
    EXPECT_EQ(status->exit_code(), 1);
    const auto message = shown.find("clipconv: cannot write");
    ASSERT_NE(message, std::string::npos) << shown;
    EXPECT_NE(shown.find("\x1b[Kclipconv: exported "), std::string::npos) << shown;
    // The terminal shows the program's newline as a carriage return and a line feed.
    ASSERT_GE(message, 4u);
    EXPECT_EQ(shown.substr(message - 4, 4), "%)\r\n") << shown;
}

}  // namespace
