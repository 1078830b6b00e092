// hotclip's left Shift through an X server, as on a desktop without access to the kernel's
// keyboards: a private Xvfb, keys held down through XTEST. Left Shift plays the clip, right
// Shift does not, a press starts the clip at its own moment though the ticks at rest run late,
// and a display that goes away ends the resident process cleanly.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/hotclip/hotclip_process.h"
#include "tests/x11/xvfb.h"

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

    x11_test::Xvfb xvfb_;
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

// At rest the ticks run up to a second after their moments, each answered for its own: a
// press then starts the clip at the tick after it, never at a tick before it, wherever in the
// second it falls. The clips lie in the file as far apart as the presses were.
TEST_F(X11Shift, EachPressStartsTheClipAtItsOwnMomentWhileTheTicksRest) {
    std::vector<std::chrono::steady_clock::time_point> presses;
    // Rests of different lengths put the presses at different points of the quiet second.
    for (const auto rest : {1300ms, 1650ms, 1900ms}) {
        std::this_thread::sleep_for(rest);
        presses.push_back(std::chrono::steady_clock::now());
        xvfb_.hold(XK_Shift_L, 200ms);
        std::this_thread::sleep_for(std::chrono::duration<double>(clip_s + 0.3));
    }
    ASSERT_TRUE(run_.end_resident(SIGTERM));
    const auto bursts = hotclip_test::sound_bursts(run_.file("speaker.wav"));
    ASSERT_EQ(bursts.size(), presses.size());
    for (std::size_t i = 1; i < presses.size(); ++i) {
        const double pressed_apart_s =
            std::chrono::duration<double>(presses[i] - presses[i - 1]).count();
        const double played_apart_s = bursts[i].start_s - bursts[i - 1].start_s;
        // One tick (55 ms) either way, and the scheduling of a loaded machine.
        EXPECT_NEAR(played_apart_s, pressed_apart_s, 0.15) << "press " << i;
    }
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
