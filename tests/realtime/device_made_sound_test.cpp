// The batches run on the sound device's own thread when it asks for sound: the clock's thread
// only watches, takes them back while the ticks must keep wall time or the device has stopped
// asking, and gives them back when it asks again. Under the tsan preset these runs prove the
// hand-overs race-free.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "host/realtime/realtime_clock.h"
#include "host/sound/sample_timing.h"
#include "pcsim/machine.h"
#include "tests/realtime/calling_device.h"

namespace {

using realtime_test::CallingDevice;

// Waits through the machine, as a program does, until `done` holds; false after 20 s.
bool wait_until(pcsim::Machine& machine, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        machine.idle(pcsim::clocks_from_ms(5));
    }
    return true;
}

// A serial line whose CTS is sampled when each tick runs, as a real port's is.
class RealLineCts final : public pcsim::CtsSource {
  public:
    bool cts_at(pcsim::Clocks) override { return false; }
    bool needs_per_tick_pacing() const override { return true; }
};

void set_timer_divisor(pcsim::Machine& machine, std::uint16_t divisor) {
    machine.cpu().cli();
    machine.out8(0x43, 0x34);
    machine.out8(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
    machine.out8(0x40, static_cast<std::uint8_t>(divisor >> 8));
    machine.cpu().sti();
}

// A machine whose clock has a calling device: the clock stops before the device, the machine
// and the line go.
class DeviceMadeSound : public ::testing::Test {
  protected:
    // Destroyed after the clock has stopped, for a test that connects it.
    RealLineCts real_line;
    pcsim::Machine machine;
    CallingDevice device;
    host::RealTimeClock clock{machine, device};
};

TEST_F(DeviceMadeSound, TheDeviceRunsTheBatchesAndTheClockThreadOnlyTheLastAtTheStop) {
    clock.start();
    const pcsim::Clocks start = machine.now();
    ASSERT_TRUE(wait_until(machine, [&] { return device.device_batches >= 30; }));
    clock.stop();

    EXPECT_EQ(device.clock_batches, 1);
    // Model time went on only as the device asked, and the sound reaches the model time that
    // passed.
    EXPECT_GE(machine.now(), start + 30 * host::RealTimeClock::batch_clocks);
    EXPECT_EQ(device.rendered_until, machine.now());
    EXPECT_TRUE(machine.faults().empty());
}

TEST_F(DeviceMadeSound, EachRequestIsMadeToMeasureNotAWholeIdleBatch) {
    clock.start();
    const pcsim::Clocks start = machine.now();
    ASSERT_TRUE(wait_until(machine, [&] { return device.device_batches >= 30; }));
    clock.stop();

    // The device asks for 4 ms at a time while the idle batch is 10 ms: each request's batch
    // ends within a sample of what was asked (the last, at the stop, is the clock's own).
    const int requests = device.device_batches;
    const pcsim::Clocks asked = host::RealTimeClock::batch_clocks + host::clocks_for_samples(2);
    EXPECT_LE(machine.now(), start + static_cast<pcsim::Clocks>(requests) * asked +
                                 host::RealTimeClock::idle_batch_clocks);
}

TEST_F(DeviceMadeSound, AProgramThatNeverWaitsStillHasItsSoundMadeOnceTheFirstWaitIsOver) {
    clock.start();
    // The foreground never waits through the machine: only the first request's bound lets
    // the device's batches run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (device.device_batches < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    clock.stop();
    EXPECT_GE(device.device_batches, 3);
}

TEST_F(DeviceMadeSound, TicksThatKeepWallTimeTakeTheBatchesToTheClockThreadAndBack) {
    machine.serial_ports().connect(0, &real_line);
    clock.start();
    ASSERT_TRUE(wait_until(machine, [&] { return device.device_batches >= 5; }));

    // The fast clock with a real line connected: each tick waits for its moment.
    set_timer_divisor(machine, 72);
    const int clock_batches = device.clock_batches;
    ASSERT_TRUE(wait_until(machine, [&] { return device.clock_batches >= clock_batches + 20; }));
    const int device_batches = device.device_batches;
    ASSERT_TRUE(wait_until(machine, [&] { return device.clock_batches >= clock_batches + 40; }));
    EXPECT_EQ(device.device_batches, device_batches);

    // The standard rate again: the device asks, and has its batches back.
    set_timer_divisor(machine, 0);
    ASSERT_TRUE(wait_until(machine, [&] { return device.device_batches >= device_batches + 20; }));
    clock.stop();
    machine.serial_ports().connect(0, nullptr);
    EXPECT_TRUE(machine.faults().empty());
}

TEST_F(DeviceMadeSound, ADeviceThatStopsAskingLeavesTheBatchesToTheClockThreadUntilItAsksAgain) {
    clock.start();
    ASSERT_TRUE(wait_until(machine, [&] { return device.device_batches >= 5; }));

    // Unplugged: model time still passes, so a program waiting on it is not held.
    device.asking = false;
    const pcsim::Clocks unplugged_at = machine.now();
    ASSERT_TRUE(wait_until(
        machine, [&] { return machine.now() > unplugged_at + pcsim::clocks_from_ms(500); }));
    EXPECT_GT(device.clock_batches, 0);

    const int device_batches = device.device_batches;
    device.asking = true;
    ASSERT_TRUE(wait_until(machine, [&] { return device.device_batches >= device_batches + 20; }));
    const int clock_batches = device.clock_batches;
    ASSERT_TRUE(wait_until(machine, [&] { return device.device_batches >= device_batches + 40; }));
    EXPECT_EQ(device.clock_batches, clock_batches);
    clock.stop();
}

}  // namespace
