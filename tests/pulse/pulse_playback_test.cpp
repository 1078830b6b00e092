// The programs heard through a running sound server, as on a desktop: each plays through SDL
// into the test's own PulseAudio server, the sink's monitor is recorded, and the recording must
// hold the same waveform as the program's rendering, whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/hotclip/hotclip_process.h"
#include "tests/kestrune/tmux_session.h"
#include "tests/pulse/pulse_server.h"

namespace {

namespace fs = std::filesystem;
using pulsetest::compare_sound;
using pulsetest::PulseServer;

constexpr double clip_s = 5'697 * 8 / 16'571.97;  // hotclip's clip, 2.75 s
// The same waveform: the sound device adds nothing but its delay (and, on a loaded machine, a
// few milliseconds inserted or dropped by the server now and then).
constexpr double same_waveform = 0.9;
constexpr double length_slack_s = 0.05;

void wait_s(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class ThroughPulse : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why_not;
        server_ = PulseServer::start(why_not);
        if (!server_) GTEST_SKIP() << "no PulseAudio server: " << why_not;
    }

    fs::path file(const std::string& name) const { return temp_.root() / name; }

    // The clip (or `length` bytes of it from `from`) rendered as the speaker plays it.
    std::vector<float> rendering(const fs::path& clip) {
        const fs::path wav = file(clip.stem().string() + "-render.wav");
        const pid_t pid =
            pulsetest::spawn({CLIPCONV_PATH, "export", clip.string(), wav.string()}, {});
        EXPECT_EQ(pulsetest::wait_for(pid, 60'000), 0) << "clipconv export " << clip;
        return pulsetest::read_sound(wav);
    }

    // A copy of `length` bytes of `source` from `offset` as a clip of its own.
    fs::path part_of(const fs::path& source, std::size_t offset, std::size_t length) {
        std::ifstream in(source, std::ios::binary);
        std::vector<char> bytes(length);
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(bytes.data(), static_cast<std::streamsize>(length));
        const fs::path part = file("part.raw");
        std::ofstream(part, std::ios::binary).write(bytes.data(), in.gcount());
        return part;
    }

    std::unique_ptr<PulseServer> server_;
    testsupport::TempDir temp_;
};

void expect_heard_whole(const pulsetest::Likeness& heard, const std::string& what) {
    EXPECT_GE(heard.correlation, same_waveform) << what;
    EXPECT_NEAR(heard.recorded_s, heard.reference_s, length_slack_s) << what;
}

const fs::path hotclip_clip = fs::path(KIT_SAMPLES) / "hotclip.raw";

TEST_F(ThroughPulse, ClipplayIsHeardAsItsRendering) {
    pulsetest::MonitorRecording recording(*server_, PulseServer::playback_sink, file("heard.wav"));
    ASSERT_TRUE(recording.started());
    const pid_t pid = pulsetest::spawn({CLIPPLAY_PATH, hotclip_clip.string()},
                                       server_->client_settings(), file("clipplay.txt"));
    EXPECT_EQ(pulsetest::wait_for(pid, 30'000), 0);
    const auto heard = recording.stop();
    expect_heard_whole(compare_sound(heard, rendering(hotclip_clip)), "clipplay");
}

// The recorder plays nothing, so it opens no playback stream, waits for none (a suspended sink
// once held its start back two seconds) and says nothing of one: it records from its first
// moment, whatever the speaker setting's default would find.
TEST_F(ThroughPulse, CliprecOpensNoPlaybackStream) {
    const fs::path take = file("take.raw");
    std::vector<std::string> settings = server_->client_settings();
    settings.push_back("PCSIM_COM1=none");
    settings.push_back("PCSIM_SPEAKER=auto");
    const pid_t pid =
        pulsetest::spawn({CLIPREC_PATH, take.string(), "3"}, settings, file("cliprec.txt"));
    wait_s(1.5);
    EXPECT_EQ(server_->streams("sink-inputs"), 0) << "while recording";
    EXPECT_EQ(pulsetest::wait_for(pid, 20'000), 0);
    std::ifstream said(file("cliprec.txt"));
    const std::string output{std::istreambuf_iterator<char>(said), {}};
    EXPECT_EQ(output.find("sound device"), std::string::npos) << output;
    EXPECT_EQ(output.find("playing silently"), std::string::npos) << output;
    EXPECT_NEAR(static_cast<double>(fs::file_size(take)), 3 * 16'571.97 / 8, 16);
}

// A sound server that goes away while clipplay plays: the player plays on to its end (silently)
// and then says once what happened, with status 1, rather than ending as if all was heard.
TEST_F(ThroughPulse, ClipplaySaysOnceThatTheServerWentAway) {
    const fs::path output = file("clipplay.txt");
    std::vector<std::string> settings = server_->client_settings();
    settings.push_back("PCSIM_COM1=none");
    const pid_t pid = pulsetest::spawn({CLIPPLAY_PATH, hotclip_clip.string()}, settings, output);
    wait_s(1.0);
    server_->stop();
    EXPECT_EQ(pulsetest::wait_for(pid, 20'000), 1);
    std::ifstream said(output);
    const std::string text{std::istreambuf_iterator<char>(said), {}};
    const std::string line = "clipplay: PCSIM_SPEAKER: the sound device was lost while playing";
    const auto at = text.find(line);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "said once: " << text;
}

// A device chosen by its name: listed by --list-devices, and the sound goes there, not to the
// server's default sink.
TEST_F(ThroughPulse, ClipplayPlaysIntoTheDeviceNamed) {
    const fs::path listing = file("devices.txt");
    EXPECT_EQ(pulsetest::wait_for(pulsetest::spawn({CLIPPLAY_PATH, "--list-devices"},
                                                   server_->client_settings(), listing),
                                  10'000),
              0);
    std::ifstream listed(listing);
    const std::string devices{std::istreambuf_iterator<char>(listed), {}};
    EXPECT_NE(devices.find("Sound outputs (PCSIM_SPEAKER=device:NAME):\n"), std::string::npos)
        << devices;
    EXPECT_NE(devices.find("\n  " + std::string(PulseServer::speech_sink) + "\n"),
              std::string::npos)
        << devices;

    pulsetest::MonitorRecording chosen(*server_, PulseServer::speech_sink, file("chosen.wav"));
    pulsetest::MonitorRecording other(*server_, PulseServer::playback_sink, file("other.wav"));
    ASSERT_TRUE(chosen.started() && other.started());
    std::vector<std::string> settings = server_->client_settings();
    settings.push_back("PCSIM_COM1=none");
    settings.push_back("PCSIM_SPEAKER=device:" + std::string(PulseServer::speech_sink));
    const pid_t pid =
        pulsetest::spawn({CLIPPLAY_PATH, hotclip_clip.string()}, settings, file("clipplay.txt"));
    EXPECT_EQ(pulsetest::wait_for(pid, 30'000), 0);
    expect_heard_whole(compare_sound(chosen.stop(), rendering(hotclip_clip)), "the device named");
    EXPECT_LT(compare_sound(other.stop(), rendering(hotclip_clip)).recorded_s, 0.1)
        << "the default sink heard it";
}

// kestrune through the server, keys through tmux.
class KestruneThroughPulse : public ThroughPulse {
  protected:
    void SetUp() override {
        ThroughPulse::SetUp();
        if (IsSkipped()) return;
        fs::copy_file(hotclip_clip, file("clip.raw"));
        session_ = std::make_unique<testsupport::TmuxSession>(
            "cd " + temp_.root().string() + " && env " + server_->client_environment() +
            "PCSIM_SPEAKER=auto PCSIM_COM1=none LC_ALL=C.UTF-8 " + KESTRUNE_PATH);
        ASSERT_TRUE(session_->wait_for("Press <Esc> for editor screen"));
        session_->send_keys("Escape");
        wait_s(0.3);
        ASSERT_TRUE(session_->wait_for("Buffer Information"));
        session_->send_keys("F3");
        ASSERT_TRUE(session_->wait_for("Load or Create File"));
        session_->send_keys("clip.raw", true);
        session_->send_keys("Enter");
        ASSERT_TRUE(session_->wait_for("0000005697"));
        recording_ = std::make_unique<pulsetest::MonitorRecording>(
            *server_, PulseServer::playback_sink, file("heard.wav"));
        ASSERT_TRUE(recording_->started());
    }
    void TearDown() override {
        if (session_) session_->send_keys("Escape");
    }

    std::unique_ptr<testsupport::TmuxSession> session_;
    std::unique_ptr<pulsetest::MonitorRecording> recording_;
};

TEST_F(KestruneThroughPulse, EnterPlaysTheBufferAsItsRendering) {
    session_->send_keys("Enter");
    wait_s(clip_s + 1.0);
    const auto heard = recording_->stop();
    expect_heard_whole(compare_sound(heard, rendering(hotclip_clip)), "Enter");
}

// The editor holds a playback stream only while something sounds, as the resident player does:
// none on the editor's screen, one while Enter plays, none again a moment after it stopped.
TEST_F(KestruneThroughPulse, APlaybackStreamIsOpenOnlyWhileItPlays) {
    const auto streams_come_to = [&](int count) {
        for (int look = 0; look < 30; ++look) {
            if (server_->streams("sink-inputs") == count) return true;
            wait_s(0.1);
        }
        return false;
    };
    EXPECT_TRUE(streams_come_to(0)) << "before playing";
    session_->send_keys("Enter");
    ASSERT_TRUE(session_->wait_for("Playing"));
    EXPECT_TRUE(streams_come_to(1)) << "while playing";
    session_->send_keys("Space");
    ASSERT_TRUE(session_->wait_for("Stopped"));
    EXPECT_TRUE(streams_come_to(0)) << "after the stop";
    // The next sound opens a stream again (EnterPlaysTheBufferAsItsRendering hears it whole).
    session_->send_keys("Home");
    session_->send_keys("Enter");
    ASSERT_TRUE(session_->wait_for("Playing"));
    EXPECT_TRUE(streams_come_to(1)) << "while playing again";
    session_->send_keys("Space");
}

// The server goes away while the editor plays: a box says so once, and the editor goes on.
TEST_F(KestruneThroughPulse, ALostSoundDeviceIsToldInABox) {
    session_->send_keys("Enter");
    ASSERT_TRUE(session_->wait_for("Playing"));
    wait_s(0.5);
    server_->stop();
    EXPECT_TRUE(
        session_->wait_for("The sound device was lost; the next sound tries to open it again.",
                           std::chrono::seconds(5)));
    session_->send_keys("Space");
    ASSERT_TRUE(session_->wait_for("Stopped"));
}

// With no sound device at all, the editor says so on its screen at start, in a box that the
// first key closes, before the information page.
TEST(KestruneWithoutASoundDevice, SaysSoAtStartInABoxTheFirstKeyCloses) {
    testsupport::TmuxSession session(
        std::string("env PCSIM_SPEAKER=auto PCSIM_COM1=none "
                    "SDL_AUDIODRIVER=kit_no_such_driver LC_ALL=C.UTF-8 ") +
        KESTRUNE_PATH);
    ASSERT_TRUE(
        session.wait_for("No sound device was found: the editor plays silently. Press a key."));
    session.send_keys("x", true);
    EXPECT_TRUE(session.wait_for("Press <Esc> for editor screen"));
    for (const std::string& row : session.screen())
        EXPECT_EQ(row.find("No sound device"), std::string::npos) << row;
    session.send_keys("Escape");
    ASSERT_TRUE(session.wait_for("Buffer Information"));
    session.send_keys("Escape");
    EXPECT_EQ(session.wait_for_exit(), 0);
}

TEST_F(KestruneThroughPulse, SpaceStopsThePlayingAtOnce) {
    session_->send_keys("Enter");
    wait_s(1.0);
    session_->send_keys("Space");
    wait_s(1.5);
    const auto heard = recording_->stop();
    const auto likeness = compare_sound(heard, rendering(hotclip_clip));
    EXPECT_GT(likeness.recorded_s, 0.5) << "the start was heard";
    EXPECT_LT(likeness.recorded_s, 1.5) << "and the rest was not";
    // What was heard is the clip's start: the same waveform as far as it went.
    const std::vector<float> heard_part(
        heard.begin(),
        heard.begin() + likeness.offset + static_cast<long>((likeness.recorded_s - 0.1) * 48'000));
    EXPECT_GE(compare_sound(heard_part,
                            rendering(part_of(hotclip_clip, 0,
                                              static_cast<std::size_t>((likeness.recorded_s - 0.1) *
                                                                       16'571.97 / 8))))
                  .correlation,
              same_waveform);
}

TEST_F(KestruneThroughPulse, TabPlaysTheMarkedSectionAsItsRendering) {
    // Marker 0 at 2,048, marker 1 at 4,096: eight steps of 256 bytes each.
    for (const char* marker : {"0", "1"}) {
        for (int step = 0; step < 8; ++step) session_->send_keys("Right");
        session_->send_keys(marker, true);
    }
    wait_s(0.3);
    session_->send_keys("Tab");
    wait_s(1.0 + 1.0);
    const auto heard = recording_->stop();
    expect_heard_whole(compare_sound(heard, rendering(part_of(hotclip_clip, 2'048, 2'048))), "Tab");
}

// A caller that captures hotclip's output and reads it to its end returns once the command has,
// with the device opened at start-up and closed while the resident process detaches.
TEST_F(ThroughPulse, HotclipLetsGoOfACallerThatReadsItsOutput) {
    std::vector<std::string> settings = server_->client_settings();
    settings.push_back("PCSIM_SPEAKER=auto");
    for (int attempt = 0; attempt < 4; ++attempt) {
        hotclip_test::HotClipRun run;
        const auto result = run.start_reading_output(settings, 5'000);
        EXPECT_EQ(result.status, 0) << "attempt " << attempt << ": " << result.out;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(run.end_resident(SIGTERM));
    }
}

// hotclip through the server: every press is heard whole, whether the device is still held
// from the last clip, being let go (about 4 s after the last press, once the clip has sounded)
// or was let go long ago, and a press right after a clip is not missed.
TEST_F(ThroughPulse, HotclipPlaysEveryPressWhole) {
    hotclip_test::HotClipRun run;
    std::vector<std::string> settings = server_->client_settings();
    settings.push_back("PCSIM_SPEAKER=auto");
    pulsetest::MonitorRecording recording(*server_, PulseServer::playback_sink, file("heard.wav"));
    ASSERT_TRUE(recording.started());
    const auto started = run.start(settings);
    ASSERT_EQ(started.status, 0) << started.err;
    const auto press = [&] {
        run.set_shift(true);
        wait_s(0.3);
        run.set_shift(false);
    };
    wait_s(0.5);
    press();               // the device opened at start-up is still held
    wait_s(clip_s + 0.3);  // just after the clip: the hook must see this press
    press();
    wait_s(clip_s + 0.9);  // while the last stream is being closed
    press();
    wait_s(clip_s + 4.0);  // the device has been let go
    press();
    wait_s(clip_s + 0.5);
    ASSERT_TRUE(run.end_resident(SIGTERM));
    const auto heard = recording.stop();
    const auto reference = rendering(hotclip_clip);
    std::size_t from = 0;
    for (const char* press_name : {"first press", "press just after a clip",
                                   "press while the last stream closes", "press after idle"}) {
        const auto likeness = compare_sound(heard, reference, from);
        expect_heard_whole(likeness, press_name);
        ASSERT_GE(likeness.offset, 0) << press_name;
        from = static_cast<std::size_t>(likeness.offset) +
               static_cast<std::size_t>((likeness.reference_s + 0.2) * 48'000);
    }
}

}  // namespace
