// Both drivers beside a clock thread that delivers the timer interrupts as fast as it can, the
// way the real-time clock delivers them in use: the results stay exact, and under the thread
// sanitizer this shows that the tick handler and the foreground share their state safely.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "drivers/playback_driver.h"
#include "drivers/record_driver.h"
#include "pcsim/clock.h"
#include "tests/drivers/driver_test_support.h"
#include "tests/support/free_running_clock.h"

namespace {

using pcsim::FarPtr;
using pcsim::Machine;

// 2,048 bytes of samples ahead of the foreground's last wait at most, a quarter of the smallest
// ring that streams through.
constexpr pcsim::Clocks clock_lead = 2048 * 8 * 72;

class ClockThread : public ::testing::Test {
  protected:
    void TearDown() override {
        clock.stop();
        EXPECT_TRUE(machine.faults().empty()) << machine.faults().front();
    }

    Machine machine;
    testsupport::FreeRunningClock clock{machine, clock_lead};
    drivers_test::TempDir files;
};

TEST_F(ClockThread, PlainPlaybackPlaysEverySampleAtItsModelTime) {
    drivers_test::SpeakerCapture speaker;
    machine.speaker().connect(&speaker);
    drivers::PlaybackDriver driver(machine);
    const FarPtr region = drivers_test::allocate_region(machine, 2000);
    const auto bytes = drivers_test::pattern_bytes(2000);
    drivers_test::write_region(machine, region, bytes);
    ASSERT_EQ(driver.play_install(), 0);
    clock.start();

    machine.cpu().cli();
    const pcsim::Clocks first_tick = machine.now() + 72;
    ASSERT_EQ(driver.play_start(region, 2000, 0, 0, 2000, 0), 0);
    machine.cpu().sti();
    std::uint32_t played = 0;
    std::uint32_t position = 0;
    machine.wait_while([&] { return driver.play_status(played, position) != 0; });
    // The count and the activity bits are read in two protected sections, so the reading that
    // first says "ended" may hold a count from a few ticks before the end; ask once more.
    EXPECT_EQ(driver.play_status(played, position), 0);
    EXPECT_EQ(played, 1999u);
    EXPECT_EQ(position, 1999u);
    EXPECT_EQ(driver.play_remove(), 0);
    clock.stop();
    EXPECT_TRUE(speaker.samples(first_tick, 72, 2000 * 8) == drivers_test::samples_of(bytes));
    machine.speaker().connect(nullptr);
}

TEST_F(ClockThread, StreamingPlaybackPlaysTheFileBitForBit) {
    drivers_test::SpeakerCapture speaker;
    machine.speaker().connect(&speaker);
    drivers::PlaybackDriver driver(machine);
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    const auto bytes = drivers_test::pattern_bytes(40'000);
    const auto opened =
        machine.dos().open(files.write_file("voice", bytes), pcsim::OpenAccess::read);
    ASSERT_TRUE(opened.ok());
    ASSERT_EQ(driver.play_install(), 0);
    clock.start();
    // The log shows when the clock started; the line's samples follow from there.
    machine.set_port_log(true);
    ASSERT_EQ(driver.play_start(ring, 8192, 1, opened.value, 40'000, 0), 0);
    machine.set_port_log(false);
    std::uint32_t played = 0;
    std::uint32_t position = 0;
    while (driver.play_status(played, position) != 0) ASSERT_EQ(driver.play_service(), 0);
    EXPECT_EQ(driver.play_status(played, position), 0);
    EXPECT_EQ(played, 39'999u);
    EXPECT_EQ(driver.play_remove(), 0);
    clock.stop();
    machine.speaker().connect(nullptr);
    const auto line = speaker.samples(drivers_test::first_sample_tick(machine), 72, 40'000 * 8);
    EXPECT_TRUE(drivers_test::bytes_of(line) == bytes);
}

TEST_F(ClockThread, StreamingRecordingWritesTheCtsPatternBitForBit) {
    drivers::RecordDriver driver(machine);
    const auto take = drivers_test::pattern_bytes(30'000, 7);
    drivers_test::PatternCts digitizer(take);
    machine.serial_ports().connect(1, &digitizer);
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    const std::string path = files.path("take");
    const auto created = machine.dos().create(path);
    ASSERT_TRUE(created.ok());
    ASSERT_EQ(driver.rec_install(), 0);
    clock.start();
    ASSERT_EQ(driver.rec_start(ring, 8192, 1, created.value, 2, 0), 0);
    std::uint32_t recorded = 0;
    std::uint32_t position = 0;
    while (driver.rec_status(recorded, position), recorded < take.size()) {
        const std::uint16_t result = driver.rec_service();
        ASSERT_NE(result, 2);
        if (result == 1) machine.idle();  // nothing complete yet: let time pass
    }
    EXPECT_EQ(driver.rec_stop(), 0);
    while (driver.rec_service() == 0) {
    }
    driver.rec_status(recorded, position);
    EXPECT_EQ(driver.rec_remove(), 0);
    clock.stop();
    EXPECT_TRUE(machine.dos().close(created.value).ok());
    const auto written = drivers_test::read_file(path);
    ASSERT_GE(recorded, take.size());
    // Whatever ran past the pattern recorded CTS clear.
    auto expected = take;
    expected.resize(recorded, 0x00);
    EXPECT_TRUE(written == expected);
}

TEST(ClockThreadAtInterruptLevel, AWaitInATimerHookIsAFaultAndTheTicksGoOn) {
    Machine machine;
    testsupport::FreeRunningClock clock(machine, clock_lead);
    drivers::PlaybackDriver driver(machine);
    drivers_test::TempDir files;
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    const auto opened = machine.dos().open(
        files.write_file("voice", drivers_test::pattern_bytes(10'000)), pcsim::OpenAccess::read);
    ASSERT_TRUE(opened.ok());
    ASSERT_EQ(driver.play_install(), 0);
    // A streaming start from the user timer hook whose first fill fills the ring: it would
    // wait for the first byte inside the timer service, on the clock thread.
    const FarPtr previous = machine.dos().get_vector(0x1C);
    std::atomic<int> starts{0};
    const FarPtr hook =
        machine.vectors().add_native("starting hook", [&](pcsim::InterruptFrame& f) {
            if (starts.load() == 0) {
                starts.store(1);
                driver.play_start(ring, 8192, 1, opened.value, 10'000, 0);
            }
            machine.chain(previous, f);
        });
    machine.dos().set_vector(0x1C, hook);
    clock.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (machine.faults().empty() && std::chrono::steady_clock::now() < deadline) machine.idle();
    const std::uint64_t ticks = machine.timer_interrupts();
    while (machine.timer_interrupts() < ticks + 100 && std::chrono::steady_clock::now() < deadline)
        machine.idle();
    // The foreground still gets the interrupt lock.
    machine.cpu().cli();
    machine.cpu().sti();
    EXPECT_GE(machine.timer_interrupts(), ticks + 100);
    EXPECT_EQ(driver.play_stop(), 0);
    EXPECT_EQ(driver.play_remove(), 0);
    clock.stop();
    EXPECT_EQ(machine.faults(),
              std::vector<std::string>{"an interrupt handler waited for time to pass"});
}

}  // namespace
