// The editor and the microphone through a running sound server, as on a desktop: the capture
// stream is open only while a recording runs (a microphone indicator is lit only then), and a
// server that goes away in the middle of a take ends the recording as an unplugged serial port
// does, with what was recorded kept.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/kestrune/tmux_session.h"
#include "tests/pulse/pulse_server.h"

namespace {

namespace fs = std::filesystem;
using pulsetest::PulseServer;

void wait_s(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class MicrophoneInTheEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why_not;
        server_ = PulseServer::start(why_not);
        if (!server_) GTEST_SKIP() << "no PulseAudio server: " << why_not;
        session_ = std::make_unique<testsupport::TmuxSession>(
            "cd " + temp_.root().string() + " && env " + server_->client_environment() +
            "PCSIM_SPEAKER=null PCSIM_COM1=mic LC_ALL=C.UTF-8 " + KESTRUNE_PATH);
        ASSERT_TRUE(session_->wait_for("Press <Esc> for editor screen"));
    }
    void TearDown() override {
        if (session_) session_->send_keys("Escape");
    }

    // Whether the server's capture streams come to `count` within the time. Closing a capture
    // may take a second here: SDL waits for the block the server is filling, and a null sink's
    // monitor fills large ones.
    bool capture_streams_come_to(int count, double within_s = 3.0) const {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(within_s);
        while (server_->streams("source-outputs") != count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            wait_s(0.1);
        }
        return true;
    }

    std::unique_ptr<PulseServer> server_;
    testsupport::TempDir temp_;
    std::unique_ptr<testsupport::TmuxSession> session_;
};

TEST_F(MicrophoneInTheEditor, TheCaptureStreamIsOpenOnlyWhileARecordingRuns) {
    // The look at start-up, to see that a capture device is there, is let go at once.
    EXPECT_TRUE(capture_streams_come_to(0)) << "on the information page";
    session_->send_keys("Escape");
    ASSERT_TRUE(session_->wait_for("Buffer Information"));
    wait_s(1.0);
    EXPECT_TRUE(capture_streams_come_to(0, 0)) << "on the editor's screen";
    for (const char* take : {"first recording", "second recording"}) {
        session_->send_keys("Insert");
        ASSERT_TRUE(session_->wait_for("Recording"));
        EXPECT_TRUE(capture_streams_come_to(1, 1.0)) << take;
        wait_s(0.5);
        EXPECT_TRUE(capture_streams_come_to(1, 0)) << take << " goes on";
        session_->send_keys("Space");
        ASSERT_TRUE(session_->wait_for("Stopped"));
        EXPECT_TRUE(capture_streams_come_to(0)) << "after the " << take;
    }
}

TEST_F(MicrophoneInTheEditor, AServerThatGoesAwayMidTakeEndsTheRecordingWithWhatItTookKept) {
    session_->send_keys("Escape");
    ASSERT_TRUE(session_->wait_for("Buffer Information"));
    session_->send_keys("Insert");
    ASSERT_TRUE(session_->wait_for("Recording"));
    wait_s(1.0);
    server_->stop();
    EXPECT_TRUE(session_->wait_for("Serial port COM1 stopped answering; what was recorded is kept.",
                                   std::chrono::seconds(3)));
    ASSERT_TRUE(session_->wait_for("Stopped"));
    // About a second (2,072 bytes) was recorded before the server went, and stays: the row of
    // counters holds the position and the end of the data.
    long end_of_data = -1;
    for (const std::string& row : session_->screen()) {
        if (row.find("0000524288") == std::string::npos) continue;
        const auto first = row.find("00");
        end_of_data = std::stol(row.substr(row.find("00", first + 10), 10));
    }
    EXPECT_GT(end_of_data, 1'500);
    EXPECT_LT(end_of_data, 4'000);
}

}  // namespace
