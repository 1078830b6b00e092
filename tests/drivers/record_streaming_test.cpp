// The record driver in streaming mode: a recording written out through the ring, the flush
// after rec_stop, the chunk bounds of each write, and write failures.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "tests/drivers/record_test_fixture.h"
#include "tests/support/file_size_limit.h"

namespace {

using drivers_test::RecordTest;
using drivers_test::RecStatus;
using pcsim::FarPtr;

using StreamingRecording = RecordTest;

// Runs the record driver against simulated time and reads back the file it wrote. Time moves
// through the test's own steps and, during a recording, through the service call, which writes
// what is complete and then waits for one more byte. Eight ticks make a byte, so the tests can
// place a service call in the middle of one. Service answers 0 for a write, 1 for nothing to write
// and 2 for a failed one; a caller therefore goes on calling after the stop until it gets 1. Cases
// that build their own machine also check its faults themselves.
TEST_F(StreamingRecording, NothingToWriteRightAfterTheStartGivesOneWithoutWaiting) {
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    ASSERT_EQ(driver.rec_start(ring, 8192, 1, create_file(), 1, 0), 0);
    step(7);  // the first byte is not complete yet
    const pcsim::Clocks now = machine.now();
    EXPECT_EQ(driver.rec_service(), 1);
    EXPECT_EQ(machine.now(), now);
    EXPECT_EQ(drivers_test::read_file(files.path("take")).size(), 0u);
}

TEST_F(StreamingRecording, AWriteIsFollowedByAWaitForTheNextCompleteByte) {
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    ASSERT_EQ(driver.rec_start(ring, 8192, 1, create_file(), 1, 0), 0);
    record_bytes(10);
    step(3);  // three samples into byte 10
    const pcsim::Clocks before = machine.now();
    EXPECT_EQ(driver.rec_service(), 0);
    // Ten bytes are in the file although the status below says eleven: the byte completed during
    // the wait belongs to the next write.
    EXPECT_EQ(drivers_test::read_file(files.path("take")).size(), 10u);
    // It returned once byte 10 was complete: five more ticks.
    EXPECT_EQ(status(), (RecStatus{0, 11, 11}));
    // Three of the eight samples were in, so 8 - 3 = 5 ticks at 72 clocks, or 360 clocks. The
    // exact match also shows that the write itself costs no simulated time.
    EXPECT_EQ(machine.now() - before, 5u * 72);
}

TEST_F(StreamingRecording, ServiceCallsWriteTheWholeRecordingToTheFile) {
    // More than three times round the 8192-byte ring, so the order of the data across several
    // wraps is tested.
    constexpr std::uint32_t take_size = 30'000;
    const auto take = drivers_test::pattern_bytes(take_size);
    digitize(take);
    const FarPtr ring = drivers_test::allocate_region(machine, 8192, 0x0010);
    ASSERT_EQ(driver.rec_start(ring, 8192, 1, create_file(), 1, 0), 0);
    std::size_t writes = 0;
    // The loop must end on exactly this count. It does because neither a service call nor a step
    // of three ticks can complete more than one byte per pass.
    while (status().bytes_recorded < take_size) {
        const std::uint16_t result = driver.rec_service();
        ASSERT_NE(result, 2);
        if (result == 0) ++writes;
        // Nothing to write: a caller does something else meanwhile.
        if (result == 1) step(3);
    }
    // The last byte may have been completed by the final wait and not be written yet, so the
    // service calls have to go on after the stop.
    EXPECT_EQ(driver.rec_stop(), 0);
    while (driver.rec_service() == 0) ++writes;
    // A successful call waits for just one further byte, so the writes stay tiny and numerous; a
    // driver that held data back for large blocks would stay below this.
    EXPECT_GT(writes, 1000u);
    const RecStatus end = status();
    EXPECT_EQ(end.bytes_recorded, take_size);
    EXPECT_EQ(drivers_test::read_file(files.path("take")), take);
}

// With the start at offset 8000 of 8192, the first write can take 8192 - 8000 = 192 bytes and the
// second the 300 - 192 = 108 that wrapped to the front.
TEST_F(StreamingRecording, AfterStopEachServiceWritesUpToTheRegionEndThenTheRestThenGivesOne) {
    const auto take = drivers_test::pattern_bytes(300);
    digitize(take);
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    ASSERT_EQ(driver.rec_start(ring, 8192, 1, create_file(), 1, 8000), 0);
    record_bytes(300);
    step(3);  // part of a byte that is not written
    ASSERT_EQ(driver.rec_stop(), 0);
    EXPECT_EQ(status(), (RecStatus{0, 300, 108}));

    const std::string path = files.path("take");
    EXPECT_EQ(driver.rec_service(), 0);
    EXPECT_EQ(drivers_test::read_file(path).size(), 192u);
    // On reaching the region end the flush position becomes 0, not 8192, so the next write starts
    // at the front.
    EXPECT_EQ(driver.flush_offset(), 0u);
    EXPECT_EQ(driver.rec_service(), 0);
    EXPECT_EQ(drivers_test::read_file(path), take);
    EXPECT_EQ(driver.rec_service(), 1);
    // Asked twice, because the answer 1 has to be stable and must not write the ring again.
    EXPECT_EQ(driver.rec_service(), 1);
    EXPECT_EQ(drivers_test::read_file(path).size(), 300u);
}

// One recording and the sizes of the writes it must split into, in order. The sizes add up to
// `recorded`; the test relies on that when it expects 1 afterwards.
struct WriteChunkCase {
    std::uint16_t base_offset;
    std::uint32_t recorded;
    std::vector<std::uint32_t> writes;
};

TEST_F(StreamingRecording, EachWriteStopsAtThe64KBoundaryOfTheAddressAndAvoids65535) {
    // The distance to the boundary is 65,536 less the offset: 16 for FFF0h, then 100 - 16 = 84 are
    // left. For offset 1 it is 65,535, which is split into 65,024 and 511 before the remaining
    // 465.
    const WriteChunkCase cases[] = {
        {0xFFF0, 100, {16, 84}},
        {0x0001, 66'000, {65'024, 511, 465}},  // bound 65,535
        {0x0002, 66'000, {65'534, 466}},       // bound 65,534 is written whole
    };
    for (const WriteChunkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "region offset " << c.base_offset);
        pcsim::Machine pc;
        drivers::RecordDriver recorder(pc);
        ASSERT_EQ(recorder.rec_install(), 0);
        const auto take = drivers_test::pattern_bytes(c.recorded);
        drivers_test::PatternCts digitizer(take);
        pc.serial_ports().connect(0, &digitizer);
        // Larger than any recording here, so the ring never wraps and the region end cannot be the
        // cause of a split.
        const FarPtr ring = drivers_test::allocate_region(pc, 70'000, c.base_offset);
        const std::string path = files.path("chunks");
        const auto file = pc.dos().create(path);
        ASSERT_TRUE(file.ok());
        ASSERT_EQ(recorder.rec_start(ring, 70'000, 1, file.value, 1, 0), 0);
        pc.manual_clock().step_ticks(c.recorded * 8);
        // Stopping first keeps the service calls from waiting for new bytes, which would change
        // the sizes.
        ASSERT_EQ(recorder.rec_stop(), 0);
        std::uint32_t written = 0;
        for (const std::uint32_t size : c.writes) {
            EXPECT_EQ(recorder.rec_service(), 0);
            written += size;
            EXPECT_EQ(drivers_test::read_file(path).size(), written);
        }
        EXPECT_EQ(recorder.rec_service(), 1);
        EXPECT_EQ(drivers_test::read_file(path), take);
        pc.dos().close(file.value);
        // The fixture's teardown looks only at its own machine, so this one is checked here.
        EXPECT_TRUE(pc.faults().empty());
    }
}

TEST_F(StreamingRecording, AFailedOrShortWriteGivesTwoChangesNothingAndRecordingGoesOn) {
    const std::string read_only = files.write_file("read_only", {});
    const auto not_for_writing = machine.dos().open(read_only, pcsim::OpenAccess::read);
    // On Linux this device opens normally and refuses each write for lack of space, which gives a
    // full disk without filling one.
    const auto full_disk = machine.dos().open("/dev/full", pcsim::OpenAccess::write);
    ASSERT_TRUE(not_for_writing.ok());
    ASSERT_TRUE(full_disk.ok());
    const struct {
        const char* name;
        std::uint16_t handle;
    } cases[] = {{"handle not open for writing", not_for_writing.value},
                 {"full disk", full_disk.value},
                 {"no such handle", 18}};
    // No bytes to play and a steady level afterwards: the content does not matter here, and all
    // three cases share the source.
    digitize({}, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FarPtr ring = drivers_test::allocate_region(machine, 8192);
        ASSERT_EQ(driver.rec_start(ring, 8192, 1, c.handle, 1, 0), 0);
        record_bytes(10);
        const pcsim::Clocks now = machine.now();
        EXPECT_EQ(driver.rec_service(), 2);
        // The second call tries the same bytes again, since the first left the flush position at
        // 0. The unchanged clock shows that a failure also skips the wait for the next byte.
        EXPECT_EQ(driver.rec_service(), 2);
        EXPECT_EQ(machine.now(), now);
        EXPECT_EQ(driver.flush_offset(), 0u);
        EXPECT_TRUE(driver.active());
        record_bytes(5);
        // 10 + 5 bytes, with position and count equal because the start offset was 0. Each case
        // sees 15 again, so a new start clears the counts.
        EXPECT_EQ(status(), (RecStatus{0, 15, 15}));
        EXPECT_EQ(driver.rec_stop(), 0);
    }
}

using testsupport::FileSizeLimit;

TEST_F(StreamingRecording, AWriteOfSomeButNotAllBytesGivesTwoAndLeavesTheFlushPosition) {
    const auto take = drivers_test::pattern_bytes(10);
    digitize(take);
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    ASSERT_EQ(driver.rec_start(ring, 8192, 1, create_file(), 1, 0), 0);
    record_bytes(10);
    const std::string path = files.path("take");
    {
        // Holds for this block only; the write after it needs the limit lifted.
        const FileSizeLimit room_for_four(4);
        EXPECT_EQ(driver.rec_service(), 2);
        EXPECT_EQ(drivers_test::read_file(path).size(), 4u);
        EXPECT_EQ(driver.flush_offset(), 0u);
    }
    // Once there is room again the next write begins where the failed one began.
    ASSERT_EQ(driver.rec_stop(), 0);
    EXPECT_EQ(driver.rec_service(), 0);
    EXPECT_EQ(driver.flush_offset(), 10u);
    // The four bytes that got through stay in the file and its write position is behind them. The
    // retry sends all ten again, so the file holds 4 + 10 = 14 bytes.
    std::vector<std::uint8_t> expected(take.begin(), take.begin() + 4);
    expected.insert(expected.end(), take.begin(), take.end());
    EXPECT_EQ(drivers_test::read_file(path), expected);
}

}  // namespace
