// hotclip's left Shift through an X server, as on a desktop without access to the kernel's
// keyboards: a private Xvfb, keys held down through XTEST. Left Shift plays the clip, right
// Shift does not, and a display that goes away ends the resident process cleanly.
// GoogleTest before Xlib, whose macros (None, Bool) would otherwise rename its types.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "tests/hotclip/hotclip_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double clip_s = 5'697 * 8 / 16'571.97;

bool kernel_keyboards_readable() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/input", error)) {
        if (entry.path().filename().string().starts_with("event") &&
            ::access(entry.path().c_str(), R_OK) == 0)
            return true;
    }
    return false;
}

// A private X server on a free display number.
class Xvfb {
  public:
    Xvfb() {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
            why_not_ = "Xvfb is not installed";
            return;
        }
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipe_fds[0]);
            const std::string fd = std::to_string(pipe_fds[1]);
            std::freopen("/dev/null", "w", stderr);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                     "640x480x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        char number[16] = {};
        const ssize_t got = ::read(pipe_fds[0], number, sizeof number - 1);
        ::close(pipe_fds[0]);
        if (got <= 0) {
            why_not_ = "Xvfb did not start";
            return;
        }
        std::ostringstream name;
        name << ':' << std::atoi(number);
        display_ = name.str();
        connection_ = XOpenDisplay(display_.c_str());
        int event = 0, error = 0, major = 0, minor = 0;
        if (connection_ == nullptr ||
            !XTestQueryExtension(connection_, &event, &error, &major, &minor)) {
            why_not_ = "no XTEST on the Xvfb display";
        }
    }
    ~Xvfb() {
        if (connection_ != nullptr && !lost_) XCloseDisplay(connection_);
        end();
    }
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
        lost_ = true;
    }
    const std::string& why_not() const { return why_not_; }
    const std::string& display() const { return display_; }
    // Holds `keysym` down for `held`, as the user's keyboard would.
    void hold(KeySym keysym, std::chrono::milliseconds held) {
        const KeyCode key = XKeysymToKeycode(connection_, keysym);
        XTestFakeKeyEvent(connection_, key, True, CurrentTime);
        XFlush(connection_);
        std::this_thread::sleep_for(held);
        XTestFakeKeyEvent(connection_, key, False, CurrentTime);
        XFlush(connection_);
    }

  private:
    pid_t pid_ = 0;
    Display* connection_ = nullptr;
    bool lost_ = false;
    std::string display_;
    std::string why_not_;
};

class X11Shift : public ::testing::Test {
  protected:
    void SetUp() override {
        if (kernel_keyboards_readable())
            GTEST_SKIP() << "the kernel's keyboards are readable here, so hotclip reads them "
                            "rather than the X server";
        if (!xvfb_.why_not().empty()) GTEST_SKIP() << xvfb_.why_not();
        const auto started =
            run_.start({"PCSIM_SHIFT=auto", "DISPLAY=" + xvfb_.display(),
                        // Read by the thread sanitizer alone, which keeps its other options.
                        "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=" +
                            std::string(X11_TSAN_SUPPRESSIONS)});
        ASSERT_EQ(started.status, 0) << started.err;
        std::this_thread::sleep_for(500ms);
    }

    Xvfb xvfb_;
    hotclip_test::HotClipRun run_;
};

TEST_F(X11Shift, LeftShiftPlaysTheClipAndRightShiftDoesNot) {
    xvfb_.hold(XK_Shift_R, 600ms);
    std::this_thread::sleep_for(std::chrono::duration<double>(clip_s));
    xvfb_.hold(XK_Shift_L, 600ms);
    std::this_thread::sleep_for(std::chrono::duration<double>(clip_s + 0.5));
    ASSERT_TRUE(run_.end_resident(SIGTERM));
    const auto bursts = hotclip_test::sound_bursts(run_.file("speaker.wav"));
    ASSERT_EQ(bursts.size(), 1u) << "one clip, for the left Shift";
    // The clip followed the left Shift, held after the right one's time had passed.
    EXPECT_GT(bursts[0].start_s, 0.5 + 0.6 + clip_s - 0.2);
}

TEST_F(X11Shift, ALostDisplayEndsTheResidentProcessCleanly) {
    const pid_t pid = run_.resident_pid();
    ASSERT_GT(pid, 0);
    xvfb_.end();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (hotclip_test::process_alive(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(hotclip_test::process_alive(pid)) << "it ended";
    EXPECT_FALSE(fs::exists(run_.lock_path())) << "the lock file went with it";
    EXPECT_GT(hotclip_test::wav_frames(run_.file("speaker.wav")), 0) << "the WAV file is whole";
}

}  // namespace
