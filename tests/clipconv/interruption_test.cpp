// The built clipconv stopped part way: by an ending signal at a moment during a long
// conversion, and by a write that fails after the progress line has been shown.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "tests/clipconv/clipconv_fixture.h"

namespace {

using namespace clipconv_test;
namespace fs = std::filesystem;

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

    // Starts clipconv with its standard streams on /dev/null.
    static pid_t start(const std::vector<std::string>& args) {
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                ::dup2(null, stream);
            exec(args);
        }
        return child;
    }

    [[noreturn]] static void exec(const std::vector<std::string>& args) {
        std::vector<char*> argv{const_cast<char*>(CLIPCONV_PROGRAM)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(CLIPCONV_PROGRAM, argv.data());
        ::_exit(127);
    }

    // Sends `signal` once the conversion has written its first megabyte; the exit status, or -1
    // when it did not end by exiting.
    int interrupt(const std::vector<std::string>& args, int signal) const {
        const pid_t child = start(args);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!new_file_grew(1'000'000) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(child, signal);
        int raw = 0;
        ::waitpid(child, &raw, 0);
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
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
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        const rlimit limit{1'000'000, 1'000'000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        exec({"export", dir_.path("minute.raw"), dir_.path("minute.wav")});
    }
    std::string shown;
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 30'000) <= 0) break;
        char buffer[4096];
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    int raw = 0;
    ::waitpid(child, &raw, 0);
    ::close(terminal);
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    const auto message = shown.find("clipconv: cannot write");
    ASSERT_NE(message, std::string::npos) << shown;
    EXPECT_NE(shown.find("\x1b[Kclipconv: exported "), std::string::npos) << shown;
    // The terminal shows the program's newline as a carriage return and a line feed.
    ASSERT_GE(message, 4u);
    EXPECT_EQ(shown.substr(message - 4, 4), "%)\r\n") << shown;
}

}  // namespace
