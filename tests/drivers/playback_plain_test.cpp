// The playback driver in plain mode: which bytes play and where it stops, the speaker port
// bits, and the results of play_start that do not start.
#include <gtest/gtest.h>

#include "tests/drivers/playback_test_fixture.h"

namespace {

using drivers_test::PlayStatus;
using pcsim::FarPtr;

struct PlainCase {
    const char* name;
    std::uint32_t region_size;
    std::uint32_t data_length;
    std::uint32_t start_offset;
    std::uint32_t bytes_heard;  // bytes that play, from start_offset on, round the region
    std::uint32_t end_position;
    std::uint16_t base_offset = 0x0123;  // of the region's far address
};

// A playback of n bytes ends with n - 1 counted and the position on the last byte played.
constexpr PlainCase plain_cases[] = {
    {"whole_region", 100, 100, 0, 100, 99},
    {"data_length_zero", 100, 0, 0, 100, 99},
    {"part_of_the_data", 100, 20, 10, 10, 19},
    {"round_the_end", 100, 20, 90, 30, 19},
    {"full_data_from_the_middle", 100, 100, 50, 50, 99},
    {"start_on_the_stop_position", 100, 20, 20, 100, 19},
    {"one_byte_of_data", 100, 1, 0, 1, 0},
    {"one_byte_region", 1, 1, 0, 1, 0},
    // The region's 64 KB boundary of the address lies 16 bytes in.
    {"across_a_64k_boundary", 70'000, 40, 0, 40, 39, 0xFFF0},
    {"round_the_end_of_a_large_region", 70'000, 10, 69'990, 20, 9, 0xFFF0},
};

class PlainPlayback : public drivers_test::PlaybackTest,
                      public ::testing::WithParamInterface<PlainCase> {};

TEST_P(PlainPlayback, PlaysFromTheStartUpToTheDataEndAndStopsOnTheLastByte) {
    const PlainCase& c = GetParam();
    const FarPtr region = drivers_test::allocate_region(machine, c.region_size, c.base_offset);
    const auto bytes = drivers_test::pattern_bytes(c.region_size);
    drivers_test::write_region(machine, region, bytes);
    machine.set_port_log(true);

    ASSERT_EQ(driver.play_start(region, c.region_size, 0, 0, c.data_length, c.start_offset), 0);
    EXPECT_EQ(status(), (PlayStatus{1, 0, c.start_offset}));
    step(c.bytes_heard * 8 - 1);
    EXPECT_EQ(status().result, 1) << "stopped early";
    step(1);
    EXPECT_EQ(status(), (PlayStatus{0, c.bytes_heard - 1, c.end_position}));
    EXPECT_EQ(machine.timer().divisor(), 65'536u);

    std::vector<std::uint8_t> heard;
    for (std::uint32_t i = 0; i < c.bytes_heard; ++i) {
        heard.push_back(bytes[(c.start_offset + i) % c.region_size]);
    }
    EXPECT_EQ(drivers_test::logged_samples(machine), drivers_test::samples_of(heard));
    // Stopped, the driver passes every tick on and plays nothing more.
    step(100);
    EXPECT_EQ(drivers_test::logged_samples(machine).size(), c.bytes_heard * 8u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainPlayback, ::testing::ValuesIn(plain_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

using PlainPlaybackPort = drivers_test::PlaybackTest;

TEST_F(PlainPlaybackPort, WritesTheSampleToBitOneClearsTheGateAndKeepsTheOtherBits) {
    const FarPtr region = drivers_test::allocate_region(machine, 2);
    drivers_test::write_region(machine, region, {0xA5, 0x3C});
    machine.out8(pcsim::ports::system_control, 0xB5);  // gate on, data off, bits 2-7 101101
    machine.set_port_log(true);
    ASSERT_EQ(driver.play_start(region, 2, 0, 0, 2, 0), 0);
    play_bytes(2);
    std::vector<std::uint8_t> written;
    for (const auto& [port, value] : drivers_test::logged_writes(machine)) {
        if (port == pcsim::ports::system_control) written.push_back(value);
    }
    const std::vector<std::uint8_t> expected{0xB6, 0xB4, 0xB6, 0xB4, 0xB4, 0xB6, 0xB4, 0xB6,
                                             0xB4, 0xB4, 0xB6, 0xB6, 0xB6, 0xB6, 0xB4, 0xB4};
    EXPECT_EQ(written, expected);
}

TEST_F(PlainPlaybackPort, TheSpeakerLineKeepsTheLastSampleAfterTheClockStops) {
    for (const auto& [last_byte, high] : {std::pair{std::uint8_t{0x01}, true}, {0xFE, false}}) {
        const FarPtr region = drivers_test::allocate_region(machine, 3);
        drivers_test::write_region(machine, region, {0x00, 0xFF, last_byte});
        ASSERT_EQ(driver.play_start(region, 3, 0, 0, 3, 0), 0);
        play_bytes(3);
        ASSERT_EQ(status().result, 0);
        EXPECT_EQ(machine.speaker().data_high(), high);
        step(50);
        EXPECT_EQ(machine.speaker().data_high(), high);
    }
    // play_stop in the middle of a byte leaves the line as the last tick set it.
    const FarPtr region = drivers_test::allocate_region(machine, 1);
    drivers_test::write_region(machine, region, {0xF0});
    ASSERT_EQ(driver.play_start(region, 1, 0, 0, 1, 0), 0);
    step(3);
    ASSERT_EQ(driver.play_stop(), 0);
    EXPECT_TRUE(machine.speaker().data_high());
}

TEST_F(PlainPlaybackPort, AClipThatEndsOnANineHundredAndTenthTickPassesThatTickOn) {
    // 455 bytes take 3,640 ticks, four times 910: the tick that stops the clock is also the
    // one that goes to the previous handler.
    const FarPtr clip = drivers_test::allocate_region(machine, 455);
    ASSERT_EQ(driver.play_start(clip, 455, 0, 0, 455, 0), 0);
    step(3639);
    EXPECT_EQ(machine.bios().tick_count(), 3u);
    EXPECT_TRUE(driver.active());
    machine.set_port_log(true);
    step(1);
    EXPECT_FALSE(driver.active());
    EXPECT_EQ(machine.bios().tick_count(), 4u);
    // That tick ended the interrupt once, through the BIOS.
    std::size_t end_of_interrupts = 0;
    for (const auto& [port, value] : drivers_test::logged_writes(machine))
        end_of_interrupts += port == pcsim::ports::pic_command ? 1 : 0;
    EXPECT_EQ(end_of_interrupts, 1u);
    // From now on every standard tick goes to the BIOS.
    step(2);
    EXPECT_EQ(machine.bios().tick_count(), 6u);
}

TEST_F(PlainPlaybackPort, ARestartAfterAStopInTheMiddleOfAByteBeginsAtItsFirstSample) {
    const FarPtr first = drivers_test::allocate_region(machine, 4);
    ASSERT_EQ(driver.play_start(first, 4, 0, 0, 4, 0), 0);
    step(3);
    ASSERT_EQ(driver.play_stop(), 0);
    const FarPtr clip = drivers_test::allocate_region(machine, 3);
    const std::vector<std::uint8_t> bytes{0xA5, 0x3C, 0x0F};
    drivers_test::write_region(machine, clip, bytes);
    machine.set_port_log(true);
    ASSERT_EQ(driver.play_start(clip, 3, 0, 0, 3, 0), 0);
    step(8);
    EXPECT_EQ(status(), (PlayStatus{1, 1, 1}));
    step(16);
    EXPECT_EQ(status(), (PlayStatus{0, 2, 2}));
    EXPECT_EQ(drivers_test::logged_samples(machine), drivers_test::samples_of(bytes));
}

// A playback that ran to its end, to see what a refused start leaves of it.
class RefusedStart : public drivers_test::PlaybackTest {
  protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        region = drivers_test::allocate_region(machine, 100);
        ASSERT_EQ(driver.play_start(region, 100, 0, 0, 40, 10), 0);
        play_bytes(30);
        ASSERT_EQ(status(), (PlayStatus{0, 29, 39}));
    }
    FarPtr region;
};

TEST_F(RefusedStart, StartOffsetAtTheRegionSizeGivesFiveInEitherMode) {
    for (const std::uint16_t streaming : {0, 1}) {
        EXPECT_EQ(driver.play_start(region, 50, streaming, 7, 10, 50), 5);
        // Counts zeroed and the region replaced; the rest of the old playback stays.
        EXPECT_EQ(status(), (PlayStatus{0, 0, 50}));
        EXPECT_EQ(driver.stop_offset(), std::optional<std::uint32_t>{40});
        EXPECT_EQ(driver.data_length_given(), 40u);
        EXPECT_FALSE(driver.active());
        EXPECT_EQ(machine.timer().divisor(), 65'536u);
    }
}

TEST_F(RefusedStart, PlainDataLongerThanTheRegionGivesOne) {
    EXPECT_EQ(driver.play_start(region, 100, 0, 0, 101, 0), 1);
    EXPECT_EQ(status(), (PlayStatus{0, 0, 0}));
    EXPECT_EQ(driver.data_length_given(), 101u);
    EXPECT_EQ(driver.stop_offset(), std::optional<std::uint32_t>{40});
    EXPECT_FALSE(driver.active());
    // The largest data length that fits is fine.
    EXPECT_EQ(driver.play_start(region, 100, 0, 0, 100, 0), 0);
}

TEST_F(RefusedStart, StartWhilePlayingGivesFourAndThePlaybackGoesOnUnchanged) {
    ASSERT_EQ(driver.play_start(region, 100, 0, 0, 20, 5), 0);
    play_bytes(3);
    const FarPtr other = drivers_test::allocate_region(machine, 10);
    EXPECT_EQ(driver.play_start(other, 10, 1, 0, 0, 0), 4);
    EXPECT_EQ(driver.play_start(other, 10, 0, 0, 5, 20), 4);
    EXPECT_EQ(status(), (PlayStatus{1, 3, 8}));
    play_bytes(12);
    EXPECT_EQ(status(), (PlayStatus{0, 14, 19}));
}

TEST_F(RefusedStart, PlayServiceInPlainModeReadsNothingAndWaitsForTheNextByte) {
    const FarPtr data = drivers_test::allocate_region(machine, 100);
    ASSERT_EQ(driver.play_start(data, 100, 0, 0, 100, 0), 0);
    step(3);
    const pcsim::Clocks before = machine.now();
    EXPECT_EQ(driver.play_service(), 0);
    // The position moved on after the rest of byte 0: five more ticks.
    EXPECT_EQ(machine.now() - before, 5u * 72);
    EXPECT_EQ(status(), (PlayStatus{1, 1, 1}));
    ASSERT_EQ(driver.play_stop(), 0);
    // Stopped: nothing to wait for.
    EXPECT_EQ(driver.play_service(), 0);
    EXPECT_EQ(status(), (PlayStatus{0, 1, 1}));
}

}  // namespace

// The resident player's way: play_status and play_start called from an INT 1Ch hook, inside
// the system timer service that the tick handler reaches by chaining.
TEST_F(PlainPlaybackPort, StartsAndPollsFromTheUserTimerHook) {
    const FarPtr clip = drivers_test::allocate_region(machine, 300);
    const auto bytes = drivers_test::pattern_bytes(300);
    drivers_test::write_region(machine, clip, bytes);
    const FarPtr previous = machine.dos().get_vector(0x1C);
    int hook_calls = 0;
    int starts = 0;
    const FarPtr hook =
        machine.vectors().add_native("user tick hook", [&](pcsim::InterruptFrame& frame) {
            ++hook_calls;
            std::uint32_t played = 0;
            std::uint32_t at = 0;
            if (driver.play_status(played, at) == 0 && starts == 0) {
                ++starts;
                EXPECT_EQ(driver.play_start(clip, 300, 0, 0, 300, 0), 0);
            }
            machine.chain(previous, frame);
        });
    machine.dos().set_vector(0x1C, hook);
    machine.set_port_log(true);

    machine.manual_clock().step_ticks(1);  // one standard tick: the hook starts the clip
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(driver.active());
    play_bytes(300);
    EXPECT_EQ(status(), (PlayStatus{0, 299, 299}));
    EXPECT_EQ(drivers_test::logged_samples(machine), drivers_test::samples_of(bytes));
    // The system tick went on through the playback: 2,400 sample ticks hold two 910th ticks.
    EXPECT_EQ(hook_calls, 3);
    EXPECT_EQ(machine.bios().tick_count(), 3u);
}
