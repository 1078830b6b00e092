// The stream straight to a PulseAudio server: it is fed at the pace the server plays, tells
// when the server goes away, and fails fast, with a reason, where no server answers.
#include "host/sound/pulse_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/pulse/pulse_server.h"
#include "tests/sound/opened_or_null.h"
#include "tests/support/temp_dir.h"

#if defined(__SANITIZE_THREAD__)
// The stream's thread is libpulse's own, sharing its buffers under the library's own locking,
// which an uninstrumented library does not show (as libpulse.tsan.supp says for the programs).
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulse.so\nrace:libpulsecommon\ncalled_from_lib:libpulse.so\n"
           "called_from_lib:libpulsecommon\n";
}
#endif

namespace {

using Clock = std::chrono::steady_clock;
using host::PulseStream;

constexpr PulseStream::Buffering buffering{1'280, 512};
constexpr double rate_hz = 48'000;

struct Fed {
    std::atomic<std::size_t> samples{0};
    std::atomic<std::size_t> largest_piece{0};
};

void feed(void* user, std::span<std::int16_t> out) {
    auto* fed = static_cast<Fed*>(user);
    for (std::int16_t& sample : out) sample = 0;
    fed->samples += out.size();
    if (out.size() > fed->largest_piece) fed->largest_piece = out.size();
}

// Points libpulse at `server`, as a program started with its settings is.
void use_server(const std::vector<std::string>& settings) {
    for (const std::string& setting : settings) {
        const auto equals = setting.find('=');
        setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
}

template <typename Done>
bool within(std::chrono::milliseconds bound, Done done) {
    const auto deadline = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(PulseStream, IsFedAtThePaceTheServerPlaysAndTellsWhenTheServerGoesAway) {
    std::string why_not;
    auto server = pulsetest::PulseServer::start(why_not);
    if (!server) GTEST_SKIP() << "no PulseAudio server: " << why_not;
    use_server(server->client_settings());
    Fed fed;
    std::string error;
    auto stream = testsupport::opened_or_null(PulseStream::open(buffering, &feed, &fed), error);
    ASSERT_NE(stream, nullptr) << error;
    // A null sink may start playing a new stream only a second after its first buffer.
    ASSERT_TRUE(within(std::chrono::milliseconds(5'000),
                       [&] { return fed.samples.load() > buffering.target_samples; }));
    const auto playing = Clock::now();
    const std::size_t fed_then = fed.samples.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1'000));
    const double elapsed_s = std::chrono::duration<double>(Clock::now() - playing).count();
    // What has played since, give or take the stream's buffer and a loaded machine's delay.
    const double fed_s = static_cast<double>(fed.samples.load() - fed_then) / rate_hz;
    const double buffer_s = static_cast<double>(buffering.target_samples) / rate_hz;
    EXPECT_GT(fed_s, elapsed_s - buffer_s - 0.1);
    EXPECT_LT(fed_s, elapsed_s + buffer_s + 0.1);
    EXPECT_LE(fed.largest_piece.load(), buffering.target_samples);
    EXPECT_FALSE(stream->lost());

    server->stop();
    EXPECT_TRUE(within(std::chrono::milliseconds(5'000), [&] { return stream->lost(); }));
    const std::size_t after_loss = fed.samples.load();
    stream.reset();
    EXPECT_EQ(fed.samples.load(), after_loss) << "fed after it was closed";
}

TEST(PulseStream, WithoutAServerFailsAtOnceWithTheReason) {
    testsupport::TempDir folder;
    const std::string socket = (folder.root() / "no-server").string();
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    Fed fed;
    std::string error;
    const auto started = Clock::now();
    EXPECT_EQ(testsupport::opened_or_null(PulseStream::open(buffering, &feed, &fed), error),
              nullptr);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
    EXPECT_NE(error.find("cannot connect to the PulseAudio server"), std::string::npos) << error;
    EXPECT_EQ(fed.samples.load(), 0U);
}

// A server that takes the connection and never answers (hung, or stopped with SIGSTOP): the
// open gives up after its bound instead of hanging the program.
TEST(PulseStream, AServerThatNeverAnswersIsGivenUpAfterTheBound) {
    testsupport::TempDir folder;
    const std::string path = (folder.root() / "silent").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    Fed fed;
    std::string error;
    const auto started = Clock::now();
    EXPECT_EQ(testsupport::opened_or_null(PulseStream::open(buffering, &feed, &fed), error),
              nullptr);
    const auto took = Clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(PulseStream::ready_timeout_ms - 100));
    EXPECT_LT(took, std::chrono::milliseconds(PulseStream::ready_timeout_ms + 5'000));
    EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
    close(listener);
}

}  // namespace
