// SIGINT as a user sends it to a playing clipplay: it reaches the program as Ctrl-Break, which
// ends the playing; but a program started with SIGINT ignored (nohup, the background of a
// shell without job control) keeps ignoring it and plays to the end.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::size_t clip_bytes = 4'000;
constexpr std::string_view played = "Number of bytes played = ";

using namespace std::chrono_literals;

constexpr auto patience = 20s;

// clipplay on `clip` into the null speaker, its standard output into a pipe, SIGINT ignored
// from the start when asked.
base::Expected<testsupport::ChildProcess> start_clipplay(const std::string& clip,
                                                         bool interrupt_ignored) {
    testsupport::ChildOptions options;
    options.argv = {CLIPPLAY_PATH, clip};
    options.environment = {"PCSIM_SPEAKER=null", "PCSIM_COM1=none"};
    options.input = testsupport::Stream::null();
    options.output = testsupport::Stream::pipe();
    if (interrupt_ignored) options.ignored_signals = {SIGINT};
    return testsupport::ChildProcess::start(options);
}

// Appends what comes within the bound; false at the end of the output or when nothing came.
bool read_more(int fd, std::string& shown) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(patience / 1ms)) <= 0) return false;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    shown.append(buffer, static_cast<std::size_t>(got));
    return true;
}

// The last count of bytes played that the program printed.
std::size_t last_count(const std::string& shown) {
    const std::size_t at = shown.rfind(played);
    if (at == std::string::npos) return 0;
    return std::stoul(shown.substr(at + played.size()));
}

TEST(InterruptSignal, BreaksThePlayingUnlessTheProgramWasStartedIgnoringIt) {
    testsupport::TempDir temp;
    std::vector<std::uint8_t> square(clip_bytes);
    for (std::size_t i = 0; i < square.size(); i += 2) square[i] = 0xFF;
    const std::string clip = temp.write_file("clip.raw", square);
    struct Case {
        bool interrupt_ignored;
        int status;
        bool played_to_the_end;
    };
    // The break ends the program with the status a shell shows for SIGINT.
    const Case cases[] = {{false, 128 + SIGINT, false}, {true, 0, true}};
    for (const Case& c : cases) {
        auto run = start_clipplay(clip, c.interrupt_ignored);
        ASSERT_TRUE(run) << run.error();
        const int output = run->pipe(STDOUT_FILENO).get();
        std::string shown;
        // The first count shows that the program plays, its signals taken.
        while (shown.find(played) == std::string::npos && read_more(output, shown)) {
        }
        EXPECT_TRUE(run->signal(SIGINT));
        auto [rest, ended] = run->read_pipe(STDOUT_FILENO, patience);
        shown += rest;
        EXPECT_TRUE(ended) << "the output did not end";
        const auto status = run->wait_for(patience);
        ASSERT_TRUE(status) << "clipplay did not end";
        ASSERT_TRUE(status->exited()) << status->raw();
        EXPECT_EQ(status->exit_code(), c.status) << "ignored " << c.interrupt_ignored;
        // A report comes every 20 ms or so, about 41 bytes apart.
        const bool to_the_end = last_count(shown) + 64 >= clip_bytes;
        EXPECT_EQ(to_the_end, c.played_to_the_end) << shown;
    }
}

}  // namespace
