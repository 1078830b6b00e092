// The X server's left Shift, read either way the source can: through raw key events (a thread
// that sleeps until a key moves) and through the key map at every look. A private Xvfb, keys
// pressed through XTEST.
#include "host/shift/x11_shift_source.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "tests/x11/xvfb.h"

// When the display goes away, libX11 unlocks its display lock after the exit handler has marked
// the display dead, which the thread sanitizer reports as an unlock of an unlocked mutex inside
// the library.
extern "C" const char* __tsan_default_suppressions() {
    return "mutex:libX11.so\n";
}
// A lost display is never closed (closing it can hang inside libX11), so what the library
// allocated for it stays.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libX11.so\nleak:libxcb.so\n";
}

namespace {

using namespace std::chrono_literals;
using Following = host::X11ShiftSource::Following;

constexpr auto bound = 10s;

// True as soon as `holds` does, false once `bound` has passed without it.
bool becomes(const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// True when `holds` stays false for `span`.
bool stays_false_for(const std::function<bool()>& holds, std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        if (holds()) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class X11ShiftSourceTest : public ::testing::TestWithParam<Following> {
  protected:
    void SetUp() override {
        if (!xvfb_.why_not().empty()) GTEST_SKIP() << xvfb_.why_not();
    }
    std::unique_ptr<host::X11ShiftSource> open() {
        auto opened = host::X11ShiftSource::open(xvfb_.display(), GetParam());
        EXPECT_TRUE(opened) << opened.error();
        if (!opened) return nullptr;
        // Xvfb has XInput2, so the source never falls back to the key map unasked.
        EXPECT_EQ((*opened)->following(), GetParam());
        return std::move(*opened);
    }
    std::function<bool()> down(host::X11ShiftSource& source) {
        return [&source] { return source.left_shift_down(); };
    }

    x11_test::Xvfb xvfb_;
};

TEST_P(X11ShiftSourceTest, FollowsTheLeftShiftAndIgnoresTheRightOne) {
    auto source = open();
    ASSERT_TRUE(source);
    xvfb_.press(XK_Shift_R);
    EXPECT_TRUE(stays_false_for(down(*source), 300ms)) << "right Shift counts as up";
    xvfb_.press(XK_Shift_L);
    EXPECT_TRUE(becomes(down(*source))) << "left Shift pressed";
    xvfb_.release(XK_Shift_R);
    EXPECT_TRUE(stays_false_for([&] { return !source->left_shift_down(); }, 300ms))
        << "left Shift still held after right Shift let go";
    xvfb_.release(XK_Shift_L);
    EXPECT_TRUE(becomes([&] { return !source->left_shift_down(); })) << "left Shift let go";
    xvfb_.hold(XK_Shift_L, 100ms);
    xvfb_.press(XK_Shift_L);
    EXPECT_TRUE(becomes(down(*source))) << "pressed again";
}

TEST_P(X11ShiftSourceTest, AKeyHeldAtTheStartIsDownAtOnce) {
    xvfb_.press(XK_Shift_L);
    auto source = open();
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->left_shift_down());
    xvfb_.release(XK_Shift_L);
    EXPECT_TRUE(becomes([&] { return !source->left_shift_down(); }));
}

// Raw events come whoever holds the keyboard: a grab by another client hides nothing.
TEST_P(X11ShiftSourceTest, AKeyboardGrabbedByAnotherClientStillShowsTheKey) {
    auto source = open();
    ASSERT_TRUE(source);
    ASSERT_TRUE(xvfb_.grab_keyboard());
    xvfb_.press(XK_Shift_L);
    EXPECT_TRUE(becomes(down(*source)));
    xvfb_.release(XK_Shift_L);
    EXPECT_TRUE(becomes([&] { return !source->left_shift_down(); }));
}

// The source asks the process to end with SIGHUP, as a hang-up of its terminal would; the test
// takes that signal itself.
TEST_P(X11ShiftSourceTest, ALostDisplayAsksTheProcessToEndAndLeavesTheKeyUp) {
    sigset_t hang_up, previous;
    sigemptyset(&hang_up);
    sigaddset(&hang_up, SIGHUP);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &hang_up, &previous), 0);
    {
        auto source = open();
        ASSERT_TRUE(source);
        xvfb_.press(XK_Shift_L);
        ASSERT_TRUE(becomes(down(*source)));
        xvfb_.end();
        const timespec slice{0, 20'000'000};
        EXPECT_TRUE(becomes([&] {
            // The key map is read only when asked; the raw events' thread sees the loss itself.
            if (GetParam() == Following::key_map) source->left_shift_down();
            return sigtimedwait(&hang_up, nullptr, &slice) == SIGHUP;
        })) << "SIGHUP raised";
        EXPECT_FALSE(source->left_shift_down());
    }  // and it ends without waiting for the server that is gone
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

class CountingListener final : public pcsim::InputChangeListener {
  public:
    void input_changed() override { ++calls; }
    std::atomic<int> calls{0};
};

// Raw key events are timed as they come, so a tick run after a press still sees the key as it
// was at its own moment; the key map knows only the present, and tells no changes.
TEST_P(X11ShiftSourceTest, RawKeyEventsTellEachChangeAndAnswerEachMomentAsTheKeyWasThen) {
    auto source = open();
    ASSERT_TRUE(source);
    CountingListener listener;
    const bool tells = source->tell_changes(&listener);
    if (GetParam() == Following::key_map) {
        EXPECT_FALSE(tells);
        return;
    }
    ASSERT_TRUE(tells);
    const auto tied = std::chrono::steady_clock::now();
    source->real_time_tied(
        0,
        static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(tied.time_since_epoch()).count()));
    std::this_thread::sleep_for(100ms);
    xvfb_.press(XK_Shift_R);
    xvfb_.press(XK_Shift_L);
    EXPECT_TRUE(becomes([&] { return listener.calls.load() == 1; })) << "told of the press alone";
    const auto pressed = std::chrono::steady_clock::now();
    const auto model_at = [&](std::chrono::steady_clock::time_point when) {
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(when - tied);
        return static_cast<pcsim::Clocks>(since.count()) * pcsim::timer_input_hz / 1'000'000;
    };
    EXPECT_FALSE(source->left_shift_down_at(model_at(tied + 50ms))) << "before the press";
    EXPECT_TRUE(source->left_shift_down_at(model_at(pressed))) << "after it";
    xvfb_.release(XK_Shift_L);
    EXPECT_TRUE(becomes([&] { return listener.calls.load() == 2; })) << "told of the release";
    EXPECT_TRUE(source->left_shift_down_at(model_at(pressed)));
    EXPECT_FALSE(source->left_shift_down_at(model_at(std::chrono::steady_clock::now())));
    xvfb_.release(XK_Shift_R);
    source->tell_changes(nullptr);
    xvfb_.hold(XK_Shift_L, 50ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(listener.calls.load(), 2) << "no longer told once taken away";
}

INSTANTIATE_TEST_SUITE_P(EitherWay, X11ShiftSourceTest,
                         ::testing::Values(Following::raw_key_events, Following::key_map),
                         [](const ::testing::TestParamInfo<Following>& way) {
                             return way.param == Following::raw_key_events ? "RawKeyEvents"
                                                                           : "KeyMap";
                         });

}  // namespace
