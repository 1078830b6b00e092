// SIGTERM and SIGHUP end every program while its sound device is open, as they end any other
// terminal program: the status a shell shows for the signal, and the editor's terminal given
// back as it was. Through SDL's disk driver and through a running PulseAudio server, the paths
// on which the sound library could have taken the signals for itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/kestrune/tmux_session.h"
#include "tests/pulse/pulse_server.h"

namespace {

namespace fs = std::filesystem;

// Starts the player, the recorder and the editor with a given sound setup, sends each SIGTERM and
// then SIGHUP in separate runs, and checks the exit status. The two expect functions hold the
// checks and take the setup as environment settings, so the disk driver tests and the PulseAudio
// tests run the same steps. The tools are direct children, while the editor runs inside a tmux
// session and is reached through a process id it leaves in a file. Fixed waits before each signal
// give the program time to open its device.
void wait_s(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// About 16 s of a square wave: still sounding when the signal comes.
fs::path long_clip(const testsupport::TempDir& temp) {
    const fs::path clip = temp.root() / "long.raw";
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    // Each byte holds four set bits and four clear ones, one period of the wave.
    std::ofstream(clip, std::ios::binary) << std::string(32'000, '\xF0');
    return clip;
}

// Every word ends with a space, so the result can stand directly before the next assignment; an
// empty list gives an empty string.
std::string environment_words(const std::vector<std::string>& settings) {
    std::string words;
    for (const std::string& setting : settings) words += "'" + setting + "' ";
    return words;
}

const int ending_signals[] = {SIGTERM, SIGHUP};

void expect_tools_end_on_signals(const std::vector<std::string>& settings) {
    testsupport::TempDir temp;
    const fs::path clip = long_clip(temp);
    struct Program {
        const char* name;
        std::vector<std::string> argv;
    };
    const Program programs[] = {
        {"clipplay", {CLIPPLAY_PATH, clip.string()}},
        {"cliprec", {CLIPREC_PATH, (temp.root() / "taken.raw").string(), "20"}},
    };
    for (const Program& program : programs) {
        for (const int signal_number : ending_signals) {
            const fs::path output = temp.root() / (std::string(program.name) + ".txt");
            const pid_t pid = pulsetest::spawn(program.argv, settings, output);
            ASSERT_NE(pid, 0) << program.name;
            wait_s(1.5);
            ::kill(pid, signal_number);
            // SIGTERM is 15 and SIGHUP 1, so 143 and 129 are expected. A program still running
            // after 5 s is killed and gives -1, which fails here instead of hanging the test.
            EXPECT_EQ(pulsetest::wait_for(pid, 5'000), 128 + signal_number)
                << program.name << ", " << strsignal(signal_number) << ": " << slurp(output);
        }
    }
}

void expect_editor_ends_on_signals(const std::vector<std::string>& settings) {
    for (const int signal_number : ending_signals) {
        testsupport::TempDir temp;
        long_clip(temp);
        const fs::path pid_file = temp.root() / "pid";
        const fs::path before = temp.root() / "before";
        const fs::path after = temp.root() / "after";
        // The inner shell writes its own process id and then becomes the editor through exec, so
        // the id in the file is the editor's. The outer shell outlives it, saves the status before
        // stty replaces it, and ends with that status.
        testsupport::TmuxSession session(
            "cd " + temp.root().string() + " && stty -g > before; sh -c 'echo $$ > pid; exec env " +
            environment_words(settings) + "PCSIM_COM1=none LC_ALL=C.UTF-8 " + KESTRUNE_PATH +
            " long.raw'; status=$?; stty -g > after; (exit $status)");
        ASSERT_TRUE(session.wait_for("Press <Esc> for editor screen"));
        session.send_keys("Escape");
        ASSERT_TRUE(session.wait_for("Buffer Information"));
        session.send_keys("Enter");  // plays the buffer: the device is open now
        wait_s(1.0);
        ::kill(std::stoi(slurp(pid_file)), signal_number);
        EXPECT_EQ(session.wait_for_exit(std::chrono::seconds(5)), 128 + signal_number)
            << strsignal(signal_number);
        EXPECT_EQ(slurp(after), slurp(before))
            << "terminal modes after " << strsignal(signal_number);
        for (const std::string& row : session.screen())
            EXPECT_EQ(row.find("Buffer Information"), std::string::npos) << "still on screen";
    }
}

// The disk driver writes the sound to a file; /dev/null keeps nothing of it.
const std::vector<std::string> disk_driver = {
    "PCSIM_SPEAKER=auto", "PCSIM_COM1=none", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"};

TEST(EndingSignalThroughSdlDiskDriver, EndsClipplayAndCliprec) {
    expect_tools_end_on_signals(disk_driver);
}

TEST(EndingSignalThroughSdlDiskDriver, EndsTheEditorAndGivesTheTerminalBack) {
    expect_editor_ends_on_signals(disk_driver);
}

class EndingSignalThroughPulse : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why_not;
        server_ = pulsetest::PulseServer::start(why_not);
        // Skipping here also keeps the test body from running with empty settings.
        if (!server_) GTEST_SKIP() << "no PulseAudio server: " << why_not;
        settings_ = server_->client_settings();
        settings_.push_back("PCSIM_SPEAKER=auto");
        settings_.push_back("PCSIM_COM1=none");
    }

    std::unique_ptr<pulsetest::PulseServer> server_;
    std::vector<std::string> settings_;
};

TEST_F(EndingSignalThroughPulse, EndsClipplayAndCliprec) {
    expect_tools_end_on_signals(settings_);
}

TEST_F(EndingSignalThroughPulse, EndsTheEditorAndGivesTheTerminalBack) {
    expect_editor_ends_on_signals(settings_);
}

}  // namespace
