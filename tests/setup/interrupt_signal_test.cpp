// SIGINT as a user sends it to a playing clipplay: it reaches the program as Ctrl-Break, which
// ends the playing; but a program started with SIGINT ignored (nohup, the background of a
// shell without job control) keeps ignoring it and plays to the end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

constexpr std::size_t clip_bytes = 4'000;
constexpr std::string_view played = "Number of bytes played = ";

struct PlayerRun {
    int child = -1;
    int output = -1;
};

// clipplay on `clip` into the null speaker, its standard output into a pipe, SIGINT ignored
// from the start when asked.
PlayerRun start_clipplay(const std::string& clip, bool interrupt_ignored) {
    std::array<int, 2> pipe_fds{};
    if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        if (interrupt_ignored) ::signal(SIGINT, SIG_IGN);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::setenv("PCSIM_SPEAKER", "null", 1);
        ::setenv("PCSIM_COM1", "none", 1);
        const char* argv[] = {CLIPPLAY_PATH, clip.c_str(), nullptr};
        ::execv(CLIPPLAY_PATH, const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    return {child, pipe_fds[0]};
}

// Appends what comes within the bound; false at the end of the output or when nothing came.
bool read_more(int fd, std::string& shown) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 20'000) <= 0) return false;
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
        const PlayerRun run = start_clipplay(clip, c.interrupt_ignored);
        ASSERT_GE(run.child, 0);
        std::string shown;
        // The first count shows that the program plays, its signals taken.
        while (shown.find(played) == std::string::npos && read_more(run.output, shown)) {
        }
        ::kill(run.child, SIGINT);
        while (read_more(run.output, shown)) {
        }
        ::close(run.output);
        int status = 0;
        ASSERT_EQ(::waitpid(run.child, &status, 0), run.child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << "ignored " << c.interrupt_ignored;
        // A report comes every 20 ms or so, about 41 bytes apart.
        const bool to_the_end = last_count(shown) + 64 >= clip_bytes;
        EXPECT_EQ(to_the_end, c.played_to_the_end) << shown;
    }
}

}  // namespace
