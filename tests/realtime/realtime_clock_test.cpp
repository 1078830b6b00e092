// The machine driven by the real-time clock thread: playback and recording with the tick
// handler on another thread, the foreground waiting through the machine. Under the tsan preset
// these runs prove the shared state race-free.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <thread>

#include <unistd.h>

#include "drivers/playback_driver.h"
#include "drivers/record_driver.h"
#include "host/realtime/realtime_clock.h"
#include "pcsim/machine.h"
#include "pcsim/vio.h"
#include "tests/drivers/driver_test_support.h"
#include "tests/realtime/calling_device.h"
#include "tests/realtime/failing_output.h"

namespace {

namespace fs = std::filesystem;

class CountingOutput final : public host::BatchOutput {
  public:
    void render_until(pcsim::Clocks until) override { rendered_until = until; }
    void flush() override { ++flushes; }
    bool paces() const override { return false; }
    pcsim::Clocks rendered_until = 0;
    int flushes = 0;
};

// A digitizer whose CTS follows the model time: high for the first half of every 1,152
// clocks (16 samples), which records as alternating FFh and 00h.
class SquareCts final : public pcsim::CtsSource {
  public:
    bool cts_at(pcsim::Clocks when) override { return (when / 576) % 2 == 0; }
};

class SpeakerCount final : public pcsim::SpeakerListener {
  public:
    void speaker_changed(pcsim::Clocks, bool) override {
        changes.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int> changes{0};
};

TEST(RealTimeClock, PlaysARegionToItsEndWithTheTickOnTheClockThread) {
    pcsim::Machine machine;
    SpeakerCount speaker;
    machine.speaker().connect(&speaker);
    CountingOutput output;
    host::RealTimeClock clock(machine, output);
    drivers::PlaybackDriver driver(machine);
    const auto segment = machine.dos().allocate(4096 / 16);
    ASSERT_TRUE(segment);
    const pcsim::FarPtr region{*segment, 0};
    for (std::uint32_t i = 0; i < 400; ++i)
        machine.memory().write8(region.linear() + i, i % 2 ? 0x00 : 0xFF);

    clock.start();
    driver.play_install();
    ASSERT_EQ(driver.play_start(region, 4096, 0, 0, 400, 0), 0);  // 0.19 s of sound
    std::uint32_t played = 0;
    std::uint32_t position = 0;
    machine.wait_while([&] { return driver.play_status(played, position) != 0; });
    driver.play_remove();
    clock.stop();

    EXPECT_EQ(played, 399u);
    EXPECT_EQ(position, 399u);
    EXPECT_EQ(speaker.changes.load(), 400);
    EXPECT_GE(output.rendered_until, machine.now() - host::RealTimeClock::batch_clocks);
    EXPECT_GT(output.flushes, 0);
    EXPECT_EQ(machine.dos().get_vector(0x08), machine.bios().timer_handler());
    EXPECT_TRUE(machine.faults().empty());
}

using realtimetest::FailingOutput;

TEST(RealTimeClock, AFailedBatchEndsTheForegroundsNextWaitWithItsException) {
    // Nothing on the clock thread could report it: the foreground gets it, and unwinds.
    pcsim::Machine machine;
    FailingOutput output;
    host::RealTimeClock clock(machine, output);
    clock.start();
    EXPECT_THROW(machine.wait_while([] { return true; }), std::bad_alloc);
    const int batches = output.batches.load();
    clock.stop();
    // The batches stopped at the failure.
    EXPECT_EQ(batches, 4);
    EXPECT_EQ(output.batches.load(), 4);
}

TEST(RealTimeClock, RecordsToAFileThroughTheStreamingRing) {
    const fs::path file =
        fs::temp_directory_path() / ("realtime_rec_" + std::to_string(::getpid()) + ".raw");
    pcsim::Machine machine;
    SquareCts digitizer;
    machine.serial_ports().connect(1, &digitizer);
    CountingOutput output;
    host::RealTimeClock clock(machine, output);
    drivers::RecordDriver driver(machine);
    const auto segment = machine.dos().allocate(8192 / 16);
    ASSERT_TRUE(segment);
    const auto handle = machine.dos().create(file.string());
    ASSERT_TRUE(handle.ok());

    clock.start();
    driver.rec_install();
    ASSERT_EQ(driver.rec_start({*segment, 0}, 8192, 1, handle.value, 2, 0), 0);
    const pcsim::Clocks end = machine.now() + pcsim::timer_input_hz / 5;
    while (machine.now() < end) {
        ASSERT_NE(driver.rec_service(), 2);
        machine.idle();
    }
    driver.rec_stop();
    while (driver.rec_service() != 1) {
    }
    std::uint32_t recorded = 0;
    std::uint32_t position = 0;
    driver.rec_status(recorded, position);
    driver.rec_remove();
    clock.stop();
    machine.dos().close(handle.value);

    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(file);
    EXPECT_EQ(bytes.size(), recorded);
    EXPECT_GT(recorded, 300u);
    // The square wave lasts two bytes: whatever its phase against the bytes, each byte is the
    // complement of the one before.
    std::size_t complements = 0;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        complements += bytes[i] == static_cast<std::uint8_t>(~bytes[i - 1]);
    EXPECT_EQ(complements, bytes.size() - 1);
    EXPECT_TRUE(machine.faults().empty());
}

// A streaming ring whose start lies 300 bytes before its end, so that a short run goes round it.
constexpr std::uint32_t ring_size = 8192;
constexpr std::uint32_t start_near_end = ring_size - 300;

// Plays 1,500 bytes through the streaming ring with `output` taking the sound: the speaker line
// must carry them bit for bit, whichever thread delivers the ticks.
void stream_a_playback_bit_for_bit(host::BatchOutput& output) {
    pcsim::Machine machine;
    drivers_test::SpeakerCapture speaker;
    machine.speaker().connect(&speaker);
    host::RealTimeClock clock(machine, output);
    drivers::PlaybackDriver driver(machine);
    drivers_test::TempDir files;
    const auto bytes = drivers_test::pattern_bytes(1500);  // 0.72 s of sound
    const auto opened =
        machine.dos().open(files.write_file("voice", bytes), pcsim::OpenAccess::read);
    ASSERT_TRUE(opened.ok());
    const pcsim::FarPtr ring = drivers_test::allocate_region(machine, ring_size);

    clock.start();
    ASSERT_EQ(driver.play_install(), 0);
    machine.set_port_log(true);
    ASSERT_EQ(driver.play_start(ring, ring_size, 1, opened.value, 1500, start_near_end), 0);
    machine.set_port_log(false);
    std::uint32_t played = 0;
    std::uint32_t position = 0;
    while (driver.play_status(played, position) != 0) ASSERT_EQ(driver.play_service(), 0);
    EXPECT_EQ(driver.play_status(played, position), 0);
    driver.play_remove();
    clock.stop();
    machine.speaker().connect(nullptr);

    EXPECT_EQ(played, 1499u);
    EXPECT_EQ(position, (start_near_end + 1499) % ring_size);
    const auto line = speaker.samples(drivers_test::first_sample_tick(machine), 72, 1500 * 8);
    EXPECT_TRUE(drivers_test::bytes_of(line) == bytes);
    EXPECT_TRUE(machine.faults().empty());
}

// A line that holds no future (a real serial port's): it notes, for each read, whether the read
// came before its moment in real time and whether the clock had let it catch up with that
// moment first. Called on the clock's thread only; looked at once the clock has stopped.
class LiveLineCts final : public pcsim::CtsSource {
  public:
    bool cts_at(pcsim::Clocks when) override {
        if (caught_up_to_ns == 0) return false;  // the batch under way as the rate was set
        const std::uint64_t moment = tie_ns + pcsim::nanoseconds_from_clocks(when - tie_clocks);
        ++reads;
        if (now_ns() < moment) ++early;
        if (moment > caught_up_to_ns) ++not_caught_up;
        return false;
    }
    bool needs_per_tick_pacing() const override { return true; }
    void real_time_tied(pcsim::Clocks model_time, std::uint64_t monotonic_ns) override {
        tie_clocks = model_time;
        tie_ns = monotonic_ns;
    }
    void catch_up_to(std::uint64_t monotonic_ns) override {
        ++catch_ups;
        caught_up_to_ns = monotonic_ns;
        if (now_ns() < monotonic_ns) ++early_catch_ups;
    }

    static std::uint64_t now_ns() {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }

    pcsim::Clocks tie_clocks = 0;
    std::uint64_t tie_ns = 0;
    std::uint64_t caught_up_to_ns = 0;
    int reads = 0, early = 0, not_caught_up = 0, catch_ups = 0, early_catch_ups = 0;
};

// Recording a live line, the ticks run in batches once their moments have passed (no spinning
// to each one), and before each batch the line is let catch up with the batch's last moment.
TEST(RealTimeClock, ALiveLinesTicksRunInBatchesOnceTheirMomentsHavePassed) {
    pcsim::Machine machine;
    LiveLineCts line;
    machine.serial_ports().connect(0, &line);
    CountingOutput output;
    host::RealTimeClock clock(machine, output);
    drivers::RecordDriver driver(machine);
    const auto segment = machine.dos().allocate(8192 / 16);
    ASSERT_TRUE(segment);

    clock.start();
    driver.rec_install();
    ASSERT_EQ(driver.rec_start({*segment, 0}, 8192, 0, 0, 1, 0), 0);
    const pcsim::Clocks end = machine.now() + pcsim::timer_input_hz / 5;
    machine.wait_while([&] { return machine.now() < end; });
    driver.rec_stop();
    driver.rec_remove();
    clock.stop();

    EXPECT_GT(line.reads, 2'000);
    EXPECT_EQ(line.early, 0);
    EXPECT_EQ(line.not_caught_up, 0);
    EXPECT_EQ(line.early_catch_ups, 0);
    // Batches of 66 ticks, not one wake-up per tick.
    EXPECT_LT(line.catch_ups * 20, line.reads);
}

TEST(RealTimeClock, StreamsAPlaybackThroughTheRingBitForBit) {
    CountingOutput output;
    stream_a_playback_bit_for_bit(output);
}

TEST(RealTimeClock, StreamsAPlaybackBitForBitWithTheTicksOnTheSoundDevicesThread) {
    realtime_test::CallingDevice device;
    stream_a_playback_bit_for_bit(device);
    EXPECT_GT(device.device_batches, 0);
}

TEST(RealTimeClock, StreamsARecordingThroughTheRingBitForBit) {
    pcsim::Machine machine;
    const auto take = drivers_test::pattern_bytes(1200, 3);  // 0.58 s
    drivers_test::PatternCts digitizer(take);
    machine.serial_ports().connect(0, &digitizer);
    CountingOutput output;
    host::RealTimeClock clock(machine, output);
    drivers::RecordDriver driver(machine);
    drivers_test::TempDir files;
    const std::string path = files.path("take");
    const auto handle = machine.dos().create(path);
    ASSERT_TRUE(handle.ok());
    const pcsim::FarPtr ring = drivers_test::allocate_region(machine, ring_size);

    clock.start();
    ASSERT_EQ(driver.rec_install(), 0);
    ASSERT_EQ(driver.rec_start(ring, ring_size, 1, handle.value, 1, start_near_end), 0);
    std::uint32_t recorded = 0;
    std::uint32_t position = 0;
    while (driver.rec_status(recorded, position), recorded < take.size()) {
        const std::uint16_t result = driver.rec_service();
        ASSERT_NE(result, 2);
        if (result == 1) machine.idle();
    }
    driver.rec_stop();
    while (driver.rec_service() == 0) {
    }
    driver.rec_status(recorded, position);
    driver.rec_remove();
    clock.stop();
    machine.dos().close(handle.value);

    ASSERT_GE(recorded, take.size());
    auto expected = take;
    expected.resize(recorded, 0x00);  // CTS stays clear after the pattern
    EXPECT_TRUE(drivers_test::read_file(path) == expected);
    EXPECT_EQ(position, (start_near_end + recorded) % ring_size);
    EXPECT_TRUE(machine.faults().empty());
}

TEST(RealTimeClock, ForegroundCliSectionsExcludeTheTickHandler) {
    pcsim::Machine machine;
    CountingOutput output;
    host::RealTimeClock clock(machine, output);
    clock.start();
    // Reprogram the timer to the fast rate and hammer cli/sti sections that read the BIOS tick
    // count twice: inside one section no tick may land.
    machine.cpu().cli();
    machine.out8(0x43, 0x34);
    machine.out8(0x40, 0x48);
    machine.out8(0x40, 0x00);
    machine.cpu().sti();
    const std::uint64_t start = machine.timer_interrupts();
    while (machine.timer_interrupts() < start + 2000) {
        machine.cpu().cli();
        const std::uint64_t before = machine.timer_interrupts();
        for (int i = 0; i < 100; ++i) machine.in8(0x61);
        EXPECT_EQ(machine.timer_interrupts(), before);
        machine.cpu().sti();
    }
    machine.out8(0x43, 0x34);
    machine.out8(0x40, 0x00);
    machine.out8(0x40, 0x00);
    clock.stop();
    EXPECT_TRUE(machine.faults().empty());
}

// A sound device that is owed three batches at each request, one request every 5 ms.
class ThreeBatchDevice final : public host::BatchOutput {
  public:
    void render_until(pcsim::Clocks) override {}
    void flush() override { ++batches; }
    bool paces() const override { return true; }
    bool wants_more() override { return ++in_burst < 3; }
    void wait_until_wanted() override {
        ++requests;
        in_burst = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The clock thread's own until it stops.
    int batches = 0;
    int requests = 0;
    int in_burst = 0;
};

TEST(RealTimeClock, APacingDeviceGetsItsBatchesInOneBurstAnnouncedOnce) {
    pcsim::Machine machine;
    ThreeBatchDevice device;
    host::RealTimeClock clock(machine, device);
    clock.start();
    const std::uint64_t first = clock.batches_seen();
    while (clock.batches_seen() < first + 20) clock.wait_for_batch_after(clock.batches_seen(), 100);
    clock.stop();
    // Three batches a request, and one more to the present model time at the stop.
    EXPECT_EQ(device.batches, 3 * device.requests + device.in_burst + 1);
    // One announcement per burst, and one for the last batch at the stop.
    EXPECT_EQ(clock.batches_seen(), static_cast<std::uint64_t>(device.requests) + 1);
}

TEST(RealTimeClock, TheNoWaitKeyReadRestsUntilTheNextBatchAndTakesATypedKeyAtOnce) {
    pcsim::Machine machine;
    CountingOutput output;
    host::RealTimeClock clock(machine, output);
    pcsim::OsApi api(machine);
    clock.start();
    pcsim::KBDKEYINFO key{};
    for (int read = 0; read < 10; ++read) {
        const std::uint64_t seen = clock.batches_seen();
        api.KbdCharIn(key, pcsim::KbdWait::no_wait, 0);
        EXPECT_EQ(key.fbStatus, 0);
        EXPECT_GT(clock.batches_seen(), seen) << read;
    }
    ASSERT_TRUE(machine.keyboard().push_key({0x1E, 'a'}));
    api.KbdCharIn(key, pcsim::KbdWait::no_wait, 0);
    EXPECT_NE(key.fbStatus, 0);
    EXPECT_EQ(key.chChar, 'a');
    clock.stop();
}

// A sound device that asks for nothing until released: after the first batch the clock waits.
class HeldDevice final : public host::BatchOutput {
  public:
    void render_until(pcsim::Clocks) override {}
    void flush() override {}
    bool paces() const override { return true; }
    void wait_until_wanted() override {
        std::unique_lock lock(mutex_);
        released_cv_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        released_cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
};

class Pipe {
  public:
    Pipe() { EXPECT_EQ(::pipe(ends_.data()), 0); }
    ~Pipe() {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read_end() const { return ends_[0]; }
    void put_byte() { EXPECT_EQ(::write(ends_[1], "a", 1), 1); }

  private:
    std::array<int, 2> ends_{-1, -1};
};

TEST(RealTimeClock, ARestEndsAtAKeyWithoutWaitingForTheModelTime) {
    pcsim::Machine machine;
    HeldDevice device;
    host::RealTimeClock clock(machine, device);
    Pipe keys;
    clock.start();
    clock.wait_for_batch_after(0, 20'000);  // the first batch, then the clock waits
    const std::uint64_t seen = clock.batches_seen();

    keys.put_byte();
    const auto start = std::chrono::steady_clock::now();
    clock.rest_until(machine.now() + pcsim::clocks_from_ms(1'000), 20'000, keys.read_end());
    // Long before the bound, with no batch since.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(clock.batches_seen(), seen);
    device.release();
    clock.stop();
}

TEST(RealTimeClock, ARestWithNoKeysToWatchEndsWhenTheConsoleSaysAKeyCame) {
    // The web page's console has no descriptor: it ends the rest from the thread the key came on.
    pcsim::Machine machine;
    HeldDevice device;
    host::RealTimeClock clock(machine, device);
    clock.start();
    clock.wait_for_batch_after(0, 20'000);
    const std::uint64_t seen = clock.batches_seen();
    const auto start = std::chrono::steady_clock::now();
    // Said again and again, so that the rest hears it whenever it begins.
    std::atomic<bool> rested{false};
    std::thread key([&] {
        while (!rested.load()) {
            clock.end_rest();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    clock.rest_until(machine.now() + pcsim::clocks_from_ms(1'000), 20'000, -1);
    rested.store(true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(clock.batches_seen(), seen);
    key.join();
    device.release();
    clock.stop();
}

TEST(RealTimeClock, ARestLastsUntilTheModelTimeItWaitsForWithOrWithoutKeysToWatch) {
    pcsim::Machine machine;
    CountingOutput output;
    host::RealTimeClock clock(machine, output);
    Pipe keys;
    clock.start();
    for (const int input : {keys.read_end(), -1}) {
        for (int rest = 0; rest < 5; ++rest) {
            const pcsim::Clocks until = machine.now() + pcsim::clocks_from_ms(40);
            clock.rest_until(until, 20'000, input);
            EXPECT_GE(machine.now(), until) << input << " " << rest;
        }
    }
    clock.stop();
}

}  // namespace
