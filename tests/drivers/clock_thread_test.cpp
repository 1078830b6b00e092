// Both drivers beside a clock thread that delivers the timer interrupts as fast as it can, the
// way the real-time clock delivers them in use: the results stay exact, and under the thread
// sanitizer this shows that the tick handler and the foreground share their state safely.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "drivers/playback_driver.h"
#include "drivers/record_driver.h"
#include "pcsim/clock.h"
#include "tests/drivers/driver_test_support.h"

namespace {

using pcsim::FarPtr;
using pcsim::Machine;

// Moves model time on from its own thread without pacing; foreground waits just yield.
class FreeRunningClock final : public pcsim::Clock {
  public:
    explicit FreeRunningClock(Machine& machine) : machine_(machine) {}
    ~FreeRunningClock() override { stop(); }
    FreeRunningClock(const FreeRunningClock&) = delete;
    FreeRunningClock& operator=(const FreeRunningClock&) = delete;

    void start() {
        machine_.cpu().set_threaded(true);
        machine_.set_clock(this);
        thread_ = std::thread([this] {
            while (!stopping_.load()) {
                machine_.advance_to(machine_.next_timer_interrupt());
                std::this_thread::yield();
            }
        });
    }
    void stop() {
        if (!thread_.joinable()) return;
        stopping_.store(true);
        thread_.join();
        machine_.set_clock(nullptr);
        machine_.cpu().set_threaded(false);
    }
    void idle_until(pcsim::Clocks) override { std::this_thread::yield(); }
    bool real_time() const override { return true; }

  private:
    Machine& machine_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

class ClockThread : public ::testing::Test {
  protected:
    void TearDown() override {
        clock.stop();
        EXPECT_TRUE(machine.faults().empty()) << machine.faults().front();
    }

    Machine machine;
    FreeRunningClock clock{machine};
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

TEST_F(ClockThread, StreamingPlaybackReadsTheWholeFileAndEnds) {
    drivers::PlaybackDriver driver(machine);
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    const auto opened = machine.dos().open(
        files.write_file("voice", drivers_test::pattern_bytes(40'000)), pcsim::OpenAccess::read);
    ASSERT_TRUE(opened.ok());
    ASSERT_EQ(driver.play_install(), 0);
    clock.start();
    ASSERT_EQ(driver.play_start(ring, 8192, 1, opened.value, 40'000, 0), 0);
    std::uint32_t played = 0;
    std::uint32_t position = 0;
    while (driver.play_status(played, position) != 0) ASSERT_EQ(driver.play_service(), 0);
    EXPECT_EQ(driver.play_status(played, position), 0);
    EXPECT_EQ(driver.bytes_read_from_file(), 40'000u);
    EXPECT_GE(played, 39'999u);  // more when the reads fell behind and the ring played round
    EXPECT_EQ(driver.play_remove(), 0);
}

TEST_F(ClockThread, StreamingRecordingWritesCompleteBytesOnly) {
    drivers::RecordDriver driver(machine);
    drivers_test::PatternCts high({}, true);
    machine.serial_ports().connect(1, &high);
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    drivers_test::write_region(machine, ring, std::vector<std::uint8_t>(8192, 0xFF));
    const std::string path = files.path("take");
    const auto created = machine.dos().create(path);
    ASSERT_TRUE(created.ok());
    ASSERT_EQ(driver.rec_install(), 0);
    clock.start();
    ASSERT_EQ(driver.rec_start(ring, 8192, 1, created.value, 2, 0), 0);
    std::uint32_t recorded = 0;
    std::uint32_t position = 0;
    while (driver.rec_status(recorded, position), recorded < 20'000) {
        ASSERT_NE(driver.rec_service(), 2);
    }
    EXPECT_EQ(driver.rec_stop(), 0);
    while (driver.rec_service() == 0) {
    }
    EXPECT_EQ(driver.rec_remove(), 0);
    clock.stop();
    const auto written = drivers_test::read_file(path);
    EXPECT_GE(written.size(), 8192u);
    EXPECT_EQ(std::count(written.begin(), written.end(), 0xFF),
              static_cast<std::ptrdiff_t>(written.size()));
}

}  // namespace
