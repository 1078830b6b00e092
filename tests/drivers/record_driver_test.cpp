// The record driver in plain mode: the results of rec_start in their order, the samples that
// CTS gives, the port it reads, and recording round a region.
#include <gtest/gtest.h>

#include "pcsim/program_exit.h"
#include "tests/drivers/record_test_fixture.h"

namespace {

using drivers_test::RecordTest;
using drivers_test::RecStatus;
using pcsim::FarPtr;

// Feeds known bit patterns to the CTS line of a simulated serial port, records them into a region
// of simulated memory and compares the region with the pattern. Eight ticks make one byte, and a
// status reading gives the result, the bytes recorded and the position of the next byte. A test
// sets the pattern with digitize or connects a line itself, calls rec_start, then lets ticks pass;
// the pattern has to be in place before the ticks that sample it. The results of rec_start come
// from a table, the other tests record directly.
struct StartCase {
    const char* name;
    std::uint32_t region_size;
    std::uint16_t streaming;
    std::uint16_t port;
    std::uint32_t start_offset;
    std::uint16_t result;
};

// Rows with two things wrong show the order of the tests: offset 8,192 with port 9 gives 4, not 3,
// and offset 100 in a streaming region of 100 gives 4, not 1. Valid ports are 1 to 4, and the last
// valid offset is the region size less one, as with 99 of 100. Only streaming needs 8,192 bytes;
// plain mode takes a single byte.
constexpr StartCase start_cases[] = {
    {"port_zero", 8192, 0, 0, 0, 3},
    {"port_five", 8192, 0, 5, 0, 3},
    {"start_offset_before_port", 8192, 0, 9, 8192, 4},
    {"start_offset_at_region_size", 100, 1, 1, 100, 4},
    {"streaming_8191", 8191, 1, 2, 0, 1},
    {"streaming_8192", 8192, 1, 2, 0, 0},
    {"plain_one_byte", 1, 0, 4, 0, 0},
    {"plain_small_region", 100, 0, 3, 99, 0},
};

class RecStart : public RecordTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(RecStart, ChecksTheStartOffsetThenThePortThenTheRingSize) {
    const StartCase& c = GetParam();
    const FarPtr region = drivers_test::allocate_region(machine, c.region_size);
    const std::uint16_t file = create_file();
    EXPECT_EQ(driver.rec_start(region, c.region_size, c.streaming, file, c.port, c.start_offset),
              c.result);
    EXPECT_EQ(driver.active(), c.result == 0);
    // A refused start must leave the timer at its full period of 65,536; only a successful one
    // speeds it up to 72.
    EXPECT_EQ(machine.timer().divisor(), c.result == 0 ? 72u : 65'536u);
    // The count is zeroed and the positions replaced whatever the result.
    EXPECT_EQ(status(), (RecStatus{0, 0, c.start_offset}));
    // The port is taken only once the port test has passed.
    if (c.result == 0 || c.result == 1) {
        EXPECT_EQ(driver.port_in_use(), drivers::RecordDriver::status_ports[c.port - 1u]);
    } else {
        EXPECT_EQ(driver.port_in_use(), 0);
    }
    // rec_stop gives 0 whether or not the start was accepted.
    EXPECT_EQ(driver.rec_stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecStart, ::testing::ValuesIn(start_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

using PlainRecording = RecordTest;

TEST_F(PlainRecording, EightTicksOfCtsThenEightWithoutGiveFFThen00) {
    const FarPtr region = drivers_test::allocate_region(machine, 16);
    // Whatever the region held is shifted out; it needs no clearing.
    drivers_test::write_region(machine, region, std::vector<std::uint8_t>(16, 0x5A));
    digitize({0xFF, 0x00});
    EXPECT_EQ(status(), (RecStatus{0, 0, 0}));
    ASSERT_EQ(driver.rec_start(region, 16, 0, 0, 1, 0), 0);
    // Seven ticks leave the first byte one bit short, so neither count nor position moves. The
    // nine that follow finish it and the whole second byte.
    step(7);
    EXPECT_EQ(status(), (RecStatus{0, 0, 0}));
    step(9);
    EXPECT_EQ(status(), (RecStatus{0, 2, 2}));
    // The third byte is read as well: still 0x5A, it shows that sixteen ticks touched only two
    // bytes.
    EXPECT_EQ(drivers_test::read_region(machine, region, 0, 3),
              (std::vector<std::uint8_t>{0xFF, 0x00, 0x5A}));
    EXPECT_EQ(driver.rec_stop(), 0);
    EXPECT_EQ(status(), (RecStatus{0, 2, 2}));
}

TEST_F(PlainRecording, ReadsOnlyTheModemStatusRegisterOfTheChosenPort) {
    // The three ports not chosen hold CTS high, so a driver that read one of them would record
    // 0xFF in place of 0xC3 and 0x81.
    drivers_test::PatternCts always_high({}, true);
    for (std::uint16_t port = 1; port <= 4; ++port) {
        SCOPED_TRACE(port);
        pcsim::Machine pc;
        drivers::RecordDriver recorder(pc);
        ASSERT_EQ(recorder.rec_install(), 0);
        drivers_test::PatternCts chosen({0xC3, 0x81});
        // The machine counts serial ports from 0, rec_start from 1.
        for (int index = 0; index < 4; ++index) {
            pc.serial_ports().connect(index, index == port - 1 ? &chosen : &always_high);
        }
        const FarPtr region = drivers_test::allocate_region(pc, 2);
        // The log is switched on before rec_start, so the accesses made while starting are checked
        // along with those of the sixteen ticks.
        pc.set_port_log(true);
        ASSERT_EQ(recorder.rec_start(region, 2, 0, 0, port, 0), 0);
        pc.manual_clock().step_ticks(16);
        EXPECT_EQ(drivers_test::read_region(pc, region, 0, 2),
                  (std::vector<std::uint8_t>{0xC3, 0x81}));
        // It reads the modem status register and nothing else, and sets nothing on the UART
        // or the speaker port; its writes are the timer's and the end of interrupt.
        for (const pcsim::PortAccess& access : pc.port_log()) {
            if (!access.write) {
                EXPECT_EQ(access.port, drivers::RecordDriver::status_ports[port - 1u]);
            } else {
                EXPECT_TRUE(access.port == 0x20 || access.port == 0x40 || access.port == 0x43)
                    << std::hex << access.port;
            }
        }
        EXPECT_TRUE(pc.faults().empty());
    }
}

TEST_F(PlainRecording, GoesOnRoundTheRegionSoItsFirstBytesHoldTheNewestSamples) {
    const FarPtr region = drivers_test::allocate_region(machine, 100, 0x0FF0);
    const auto take = drivers_test::pattern_bytes(150);
    digitize(take);
    ASSERT_EQ(driver.rec_start(region, 100, 0, 0, 1, 0), 0);
    record_bytes(150);
    EXPECT_EQ(status(), (RecStatus{0, 150, 50}));
    // Of 150 bytes in a region of 100, the last 50 overwrite the first 50: offsets 0 to 49 hold
    // bytes 100 to 149, offsets 50 to 99 still hold bytes 50 to 99, and the next write goes to 50.
    std::vector<std::uint8_t> expected(take.begin() + 100, take.end());
    expected.insert(expected.end(), take.begin() + 50, take.begin() + 100);
    EXPECT_EQ(drivers_test::read_region(machine, region, 0, 100), expected);
    EXPECT_TRUE(driver.active());  // no stop at the region's end
}

TEST_F(PlainRecording, StartWhileRecordingGivesTwoAndTheRecordingGoesOnUnchanged) {
    const FarPtr region = drivers_test::allocate_region(machine, 100);
    const auto take = drivers_test::pattern_bytes(20);
    digitize(take);
    ASSERT_EQ(driver.rec_start(region, 100, 0, 0, 1, 10), 0);
    record_bytes(4);
    const FarPtr other = drivers_test::allocate_region(machine, 50);
    EXPECT_EQ(driver.rec_start(other, 50, 0, 0, 2, 0), 2);
    // Port 7 and offset 60 in a region of 50 are both wrong, but the answer is still 2: the test
    // for a running recording comes first and nothing of the new request is taken over.
    EXPECT_EQ(driver.rec_start(other, 50, 1, 0, 7, 60), 2);
    EXPECT_EQ(status(), (RecStatus{0, 4, 14}));
    EXPECT_EQ(driver.port_in_use(), 0x3FE);
    record_bytes(6);
    EXPECT_EQ(status(), (RecStatus{0, 10, 20}));
    const std::vector<std::uint8_t> expected(take.begin(), take.begin() + 10);
    EXPECT_EQ(drivers_test::read_region(machine, region, 10, 10), expected);
}

TEST_F(PlainRecording, RecServiceInPlainModeReturnsAtOnce) {
    const FarPtr region = drivers_test::allocate_region(machine, 100);
    ASSERT_EQ(driver.rec_start(region, 100, 0, 0, 1, 0), 0);
    record_bytes(3);
    // The clock must stand still across rec_service, as plain mode has no file to write and so
    // nothing to wait for.
    const pcsim::Clocks now = machine.now();
    EXPECT_EQ(driver.rec_service(), 0);
    EXPECT_EQ(machine.now(), now);
}

TEST_F(PlainRecording, ARestartAfterAStopInTheMiddleOfAByteFillsWholeBytesFromItsStart) {
    const FarPtr region = drivers_test::allocate_region(machine, 200);
    digitize({0x00});
    ASSERT_EQ(driver.rec_start(region, 200, 0, 0, 1, 0), 0);
    // The stop falls after three bits of a byte. If they were kept, the new recording would finish
    // its first byte after five ticks, and the count after seven would be 1 instead of 0.
    step(3);
    ASSERT_EQ(driver.rec_stop(), 0);
    digitize({0xA5, 0x3C});
    ASSERT_EQ(driver.rec_start(region, 200, 0, 0, 1, 100), 0);
    step(7);
    EXPECT_EQ(status(), (RecStatus{0, 0, 100}));
    step(9);
    EXPECT_EQ(status(), (RecStatus{0, 2, 102}));
    EXPECT_EQ(drivers_test::read_region(machine, region, 100, 2),
              (std::vector<std::uint8_t>{0xA5, 0x3C}));
}

TEST_F(PlainRecording, ABreakWhileRecordingStopsAndRemovesTheDriver) {
    const FarPtr region = drivers_test::allocate_region(machine, 100);
    digitize({}, true);
    const int status_code = pcsim::run_program(machine, [&] {
        EXPECT_EQ(driver.rec_start(region, 100, 0, 0, 1, 0), 0);
        record_bytes(5);
        machine.raise_break();
        // The condition stays true, so only the break can end this wait; the return after it is
        // there for the lambda's type.
        machine.wait_while([] { return true; });  // the break arrives during a wait
        return 0;
    });
    EXPECT_EQ(status_code, pcsim::break_exit_status);
    EXPECT_FALSE(driver.installed());
    // Removing the driver keeps the last count and position. The timer vector must point to the
    // BIOS handler again, or the next tick would enter a program that has ended.
    EXPECT_EQ(status(), (RecStatus{0, 5, 5}));
    EXPECT_EQ(machine.dos().get_vector(0x08), machine.bios().timer_handler());
}

}  // namespace
