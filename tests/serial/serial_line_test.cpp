// The serial digitizer through its system calls, as on a PC with a digitizer on a COM port: a
// preloaded stand-in answers TIOCMGET on a chosen device path with a CTS line that follows a
// clip's bits in real time, and cliprec and kestrune's Insert record it from COM1 and COM4. The
// stand-in answers TIOCMIWAIT and TIOCGICOUNT as a 16550 or ftdi_sio port does, only
// TIOCGICOUNT as cp210x, or neither, so that both ways of following the line are recorded.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/kestrune/tmux_session.h"
#include "tests/serial/bits_right.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* standin_device = "/dev/kit-standin-serial";
const fs::path pattern_file = fs::path(KIT_SAMPLES) / "hotclip.raw";
constexpr double bytes_per_second = 1'193'182.0 / 72 / 8;
// Each tick is answered for its moment of real time, 60 microseconds apart, by changes the
// sampler timed as it woke for them. Its wake-ups come late by an amount that varies from one to
// the next by some 6 microseconds on average on a shared two-core machine, so a tenth of the
// changes land on the wrong side of a tick: about 2 % of speech's bits (the spread of a bare
// sleep's wake-ups on such a machine predicts as much). A fault in the sampler costs far more: a
// change timed a tick off everywhere, or a read of the line as it is when the tick runs, gets a
// quarter to a half of the bits wrong. An unoptimised or sanitized build's tick takes a good part
// of the 60 microseconds and its sampler wakes later still.
#ifdef NDEBUG
constexpr double bits_right = 0.95;
#else
constexpr double bits_right = 0.9;
#endif

std::vector<std::uint8_t> slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The share of the recording's bits that are exactly the line's at their ticks' moments. The
// stand-in's bits are a little longer than the ticks, so that over a recording the ticks meet
// the line's changes at every phase, as on a real line: a sampler that times the changes a
// varying few microseconds off is then seen as it would be there, not hidden (or made to look
// worse) by where the ticks happened to fall in one run.
constexpr long drift_ppm = 100;

double share_of_bits_right(const std::vector<std::uint8_t>& recorded,
                           const std::vector<std::uint8_t>& pattern) {
    return serialtest::share_of_bits_right(recorded, pattern,
                                           serialtest::line_bits_per_tick(drift_ppm));
}

// The stand-in's settings for a program's environment, on the port `com` (1 to 4), answering
// the line's wait and counters as `way` says (wait, counters or none).
std::string standin_environment(int com, const std::string& more = "",
                                const std::string& way = "wait",
                                const fs::path& pattern = pattern_file) {
    return "LD_PRELOAD=" + std::string(STANDIN_PATH) +
           " ASAN_OPTIONS=verify_asan_link_order=0 KIT_STANDIN_PATH=" + standin_device +
           " KIT_STANDIN_PATTERN=" + pattern.string() + " KIT_STANDIN_LINE_WAIT=" + way +
           " KIT_STANDIN_DRIFT_PPM=" + std::to_string(drift_ppm) + " PCSIM_COM" +
           std::to_string(com) + "=" + standin_device + " PCSIM_SPEAKER=null " + more;
}

struct Run {
    int status;
    std::string said;  // standard output and error
};

Run cliprec(const testsupport::TempDir& dir, const std::string& environment, const std::string& out,
            int seconds, int com) {
    const std::string err = dir.path("stderr.txt");
    // Bounded, so that a recording that never ends fails instead of holding the suite.
    const std::string command = "timeout 60 env " + environment + " " + CLIPREC_PATH + " '" + out +
                                "' " + std::to_string(seconds) + " " + std::to_string(com) +
                                " </dev/null >'" + err + "' 2>&1";
    const int raw = std::system(command.c_str());
    const auto text = slurp(err);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(text.begin(), text.end())};
}

TEST(SerialLine, CliprecRecordsTheLineFromComOneAndComFourEitherWay) {
    const auto pattern = slurp(pattern_file);
    struct Case {
        int com;
        const char* way;
    };
    for (const Case each :
         {Case{1, "wait"}, Case{4, "wait"}, Case{1, "counters"}, Case{4, "none"}}) {
        const std::string what = "COM" + std::to_string(each.com) + ", " + each.way;
        testsupport::TempDir dir;
        const std::string out = dir.path("take.raw");
        const auto run =
            cliprec(dir, standin_environment(each.com, "", each.way), out, 2, each.com);
        ASSERT_EQ(run.status, 0) << what << ": " << run.said;
        const auto recorded = slurp(out);
        EXPECT_NEAR(static_cast<double>(recorded.size()), 2 * bytes_per_second, 8) << what;
        EXPECT_GE(share_of_bits_right(recorded, pattern), bits_right) << what;
    }
}

// A line that never changes: the sampler sleeps in the line's wait the whole recording, and the
// recording still ends on time (the wait is ended) with every bit as the line is.
TEST(SerialLine, AQuietLineIsRecordedAndTheRecordingEnds) {
    testsupport::TempDir dir;
    const fs::path quiet = dir.path("quiet.bin");
    std::ofstream(quiet, std::ios::binary) << std::string(64, '\xff');
    const std::string out = dir.path("take.raw");
    const auto run = cliprec(dir, standin_environment(1, "", "wait", quiet), out, 1, 1);
    ASSERT_EQ(run.status, 0) << run.said;
    const auto recorded = slurp(out);
    EXPECT_NEAR(static_cast<double>(recorded.size()), bytes_per_second, 8);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), 0xff),
              static_cast<std::ptrdiff_t>(recorded.size()));
}

// The port goes away 0.8 s into a 3 s recording: TIOCMGET fails with EIO from then on.
TEST(SerialLine, APortThatVanishesEndsTheRecordingWithWhatItTookKept) {
    const auto pattern = slurp(pattern_file);
    testsupport::TempDir dir;
    const std::string out = dir.path("take.raw");
    const auto run = cliprec(dir, standin_environment(1, "KIT_STANDIN_VANISH_MS=800"), out, 3, 1);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.said, std::string("Recording stopped: the serial port \"") + standin_device +
                            "\" stopped answering (Input/output error); what was recorded until "
                            "then is kept.\n");
    const auto recorded = slurp(out);
    EXPECT_NEAR(static_cast<double>(recorded.size()), 0.8 * bytes_per_second,
                0.25 * bytes_per_second);
    EXPECT_GE(share_of_bits_right(recorded, pattern), bits_right);
}

// kestrune on the stand-in port `com` in a temporary folder, past its information page, with
// COM`com` chosen (F2 moves to the next port: COM4 is three away) and Insert pressed.
void start_kestrune_recording(testsupport::TmuxSession& session, int com) {
    ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    session.send_keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(session.wait_for("Buffer Information"));
    for (int port = 1; port < com; ++port) session.send_keys("F2");
    ASSERT_TRUE(session.wait_for("COM" + std::to_string(com)));
    session.send_keys("IC");
    ASSERT_TRUE(session.wait_for("Recording"));
}

std::string kestrune_command(const testsupport::TempDir& dir, int com,
                             const std::string& more = "") {
    return "cd " + dir.root().string() + " && env " +
           standin_environment(com, "LC_ALL=C.UTF-8 " + more) + " " + KESTRUNE_PATH;
}

// Saves the data as take.raw in the session's folder (Alt-F3, then F4) and reads it back.
std::vector<std::uint8_t> save_take(testsupport::TmuxSession& session,
                                    const testsupport::TempDir& dir) {
    session.send_keys("M-F3");
    EXPECT_TRUE(session.wait_for("Change Current File Name"));
    session.send_keys("take.raw", true);
    session.send_keys("Enter");
    session.send_keys("F4");
    const fs::path take = dir.root() / "take.raw";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code error;
    while ((!fs::exists(take) || fs::file_size(take, error) < 1'000) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return slurp(take);
}

TEST(SerialLine, KestruneInsertRecordsTheLineFromComOneAndComFour) {
    const auto pattern = slurp(pattern_file);
    for (const int com : {1, 4}) {
        testsupport::TempDir dir;
        testsupport::TmuxSession session(kestrune_command(dir, com));
        start_kestrune_recording(session, com);
        std::this_thread::sleep_for(std::chrono::milliseconds(1'500));
        session.send_keys("Space");
        ASSERT_TRUE(session.wait_for("Stopped"));
        const auto recorded = save_take(session, dir);
        EXPECT_GT(recorded.size(), bytes_per_second) << "COM" << com << ": over a second";
        EXPECT_GE(share_of_bits_right(recorded, pattern), bits_right) << "COM" << com;
        session.send_keys("Escape");
    }
}

// The port goes away 3 s after kestrune opened it, during a recording started about a second
// after that: the recording stops by itself, the box says why, and F4 saves what was taken.
TEST(SerialLine, APortThatVanishesEndsKestrunesRecordingWithWhatItTookKept) {
    constexpr double vanish_seconds = 3.0;
    const auto pattern = slurp(pattern_file);
    testsupport::TempDir dir;
    testsupport::TmuxSession session(kestrune_command(dir, 4, "KIT_STANDIN_VANISH_MS=3000"));
    const auto opened_by = std::chrono::steady_clock::now();
    start_kestrune_recording(session, 4);
    const double recording_seen_at =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - opened_by).count();
    ASSERT_LT(recording_seen_at, vanish_seconds - 0.5) << "the start took too long to test";
    const auto box = session.capture_when(
        "Serial port COM4 stopped answering; what was recorded is kept.", std::chrono::seconds(6));
    ASSERT_TRUE(box) << "no box";
    // The box lasts a second; the transport has stopped by itself, no key was pressed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1'500));
    EXPECT_TRUE(session.wait_for("Stopped", std::chrono::seconds(1)));
    const auto recorded = save_take(session, dir);
    // Recorded from Insert until the port went away: the port opens a little after the session
    // starts and the screen shows "Recording" a little after Insert, hence the margin.
    EXPECT_GT(recorded.size(), 0.4 * bytes_per_second);
    EXPECT_LT(recorded.size(), (vanish_seconds - recording_seen_at + 1.0) * bytes_per_second);
    EXPECT_GE(share_of_bits_right(recorded, pattern), bits_right);
    session.send_keys("Escape");
}

}  // namespace
