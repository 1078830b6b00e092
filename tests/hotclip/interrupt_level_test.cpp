// hotclip's hook at interrupt level: play_status enables interrupts and play_start disables
// them inside the system timer service, which the playback driver's tick handler reaches by
// chaining. On the manual clock and on a clock thread alike this must neither deadlock on the
// interrupt lock nor let a timer interrupt in while IRQ 0 is still in service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/hotclip/hotclip_test_support.h"
#include "tests/support/free_running_clock.h"

namespace {

using hotclip_test::InstalledHotClip;

// Put in front of the playback driver's tick handler: measures how deeply INT 08h nests, and
// asks the machine for its next interrupt from inside the handler, as a handler on the clock
// thread may.
class NestingProbe {
  public:
    explicit NestingProbe(pcsim::Machine& machine) {
        const pcsim::FarPtr driver_tick = machine.dos().get_vector(0x08);
        const pcsim::FarPtr probe = machine.vectors().add_native(
            "nesting probe", [&machine, driver_tick, this](pcsim::InterruptFrame& frame) {
                const int now_deep = depth.fetch_add(1) + 1;
                deepest.store(std::max(deepest.load(), now_deep));
                if (machine.next_timer_interrupt() <= machine.now()) early.fetch_add(1);
                machine.chain(driver_tick, frame);
                depth.fetch_sub(1);
            });
        machine.dos().set_vector(0x08, probe);
    }
    std::atomic<int> depth{0};
    std::atomic<int> deepest{0};
    std::atomic<int> early{0};
};

TEST(HookAtInterruptLevel, ManualClockNestsNothing) {
    InstalledHotClip resident;
    NestingProbe probe(resident.machine);
    resident.press();
    resident.user_ticks(1);
    ASSERT_TRUE(resident.playing());
    while (resident.playing()) resident.machine.manual_clock().step_ticks(1);
    EXPECT_EQ(probe.deepest.load(), 1);
    EXPECT_EQ(probe.early.load(), 0);
    // The handler's sti and cli left the foreground's interrupt flag alone.
    EXPECT_TRUE(resident.machine.cpu().interrupts_enabled());
    EXPECT_TRUE(resident.machine.faults().empty());
}

TEST(HookAtInterruptLevel, ClockThreadPlaysTheClipWhileTheForegroundDisablesInterrupts) {
    InstalledHotClip resident;
    NestingProbe probe(resident.machine);
    testsupport::FreeRunningClock clock(resident.machine);
    clock.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto before_deadline = [&] { return std::chrono::steady_clock::now() < deadline; };

    resident.press();
    bool started = false;
    bool finished = false;
    std::uint32_t played = 0;
    std::uint32_t position = 0;
    while (!finished && before_deadline()) {
        // The foreground's own protected sections go on beside the handler.
        resident.machine.cpu().cli();
        const bool playing = resident.playing();
        resident.machine.cpu().sti();
        resident.hotclip->driver().play_status(played, position);
        // A foreground kept off the processor by a busy machine may not look while the clip
        // plays: the bytes played say that it started all the same.
        started = started || playing || played > 0;
        finished = started && !playing;
        std::this_thread::yield();
    }
    clock.stop();
    EXPECT_TRUE(finished) << "the clip did not play to its end within a minute";
    EXPECT_EQ(played, tools::hotclip_image::clip_bytes - 1);
    EXPECT_EQ(probe.deepest.load(), 1);
    EXPECT_EQ(probe.early.load(), 0);
    EXPECT_EQ(resident.earlier_hook->playback_seen_at.size(), 1u);
    EXPECT_TRUE(resident.machine.faults().empty());
}

}  // namespace
