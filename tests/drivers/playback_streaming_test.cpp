// The playback driver in streaming mode: the ring size rule, the first fill and its failures,
// the chunk bounds of each read, a whole file played through the ring, the empty file, a stop
// in the middle, read failures, and the results of play_status in every state.
#include <gtest/gtest.h>

#include <functional>

#include "tests/drivers/playback_test_fixture.h"

namespace {

using drivers_test::PlaybackTest;
using drivers_test::PlayStatus;
using pcsim::FarPtr;

using StreamingPlayback = PlaybackTest;

// Starts the playback driver on a ring of simulated memory with a DOS file handle, then checks
// what was read, where it landed and what the speaker got. Two positions chase each other round
// the ring: a read moves the fill position on, a byte played (eight ticks of 72 clocks) moves the
// play position on, and both wrap at the region's end. The caller alternates play_status and
// play_service until the status is 0; in it, 1 stands for active and 2 for a refill pending. Some
// tests make these calls by hand, stream_to_end makes them for whole files, and a table of states
// reuses both ways.
struct RingCase {
    std::uint32_t region_size;
    std::uint32_t data_length;
    std::uint16_t result;
};

TEST_F(StreamingPlayback, ARingUnder8192BytesMustHoldTheWholeFile) {
    // The length counts only while the ring is under 8,192 bytes: 4,096 bytes take a file of 4,096
    // but not one of 4,097, and 8,191 are refused for 8,192. From 8,192 on, even 100,000 bytes are
    // accepted. An empty file passes with a ring of 100.
    constexpr RingCase cases[] = {
        {4096, 4096, 0}, {4096, 4097, 2}, {8191, 8192, 2}, {8192, 100'000, 0}, {100, 0, 0},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region_size << " / " << c.data_length);
        const FarPtr ring = drivers_test::allocate_region(machine, c.region_size);
        const std::uint16_t file = open_file(drivers_test::pattern_bytes(c.data_length));
        EXPECT_EQ(driver.play_start(ring, c.region_size, 1, file, c.data_length, 0), c.result);
        if (c.result == 2) {
            // Nothing was read; the refill stays pending with the clock stopped.
            EXPECT_EQ(driver.bytes_read_from_file(), 0u);
            EXPECT_EQ(status().result, 2);
            EXPECT_EQ(driver.stop_offset(), std::nullopt);
            EXPECT_FALSE(driver.active());
        } else {
            EXPECT_TRUE(driver.active());
        }
        // After a refused start there is no playback to end, yet play_stop still gives 0 and
        // clears the pending refill, so the status drops from 2 to 0 and the next row starts from
        // an idle driver.
        EXPECT_EQ(driver.play_stop(), 0);
        EXPECT_EQ(status().result, 0);
        // The close succeeds only if the handle is still open, so this shows that the driver
        // leaves closing the file to its caller.
        EXPECT_EQ(machine.dos().close(file).ok(), true);
    }
}

// The first fill wants 8,192 of the announced 10,000 bytes, but the rows offer 5,000 bytes, a
// handle that cannot be read, and no file. All three must end in the same state: nothing counted
// as read, the clock stopped, status 2.
TEST_F(StreamingPlayback, AFailedFirstFillGivesThreeAndLeavesTheRefillPending) {
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    const std::string short_file = files.write_file("short", drivers_test::pattern_bytes(5000));
    const auto write_only = machine.dos().open(short_file, pcsim::OpenAccess::write);
    ASSERT_TRUE(write_only.ok());
    const struct {
        const char* name;
        std::uint16_t handle;
    } cases[] = {
        {"fewer bytes than asked", open_file(drivers_test::pattern_bytes(5000), "five_k")},
        {"handle not open for reading", write_only.value},
        {"no such handle", 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(driver.play_start(ring, 8192, 1, c.handle, 10'000, 0), 3);
        EXPECT_FALSE(driver.active());
        EXPECT_EQ(driver.bytes_read_from_file(), 0u);
        EXPECT_EQ(status(), (PlayStatus{2, 0, 0}));
        // Twenty ticks would finish two bytes if the clock were running, so the unchanged count
        // and position prove that nothing plays after the failure.
        step(20);
        EXPECT_EQ(status(), (PlayStatus{2, 0, 0}));
        EXPECT_EQ(driver.play_stop(), 0);
        EXPECT_EQ(status().result, 0);
    }
    // The short read put what it got into the ring.
    EXPECT_EQ(drivers_test::read_region(machine, ring, 0, 5000), drivers_test::pattern_bytes(5000));
}

// The fault that play_start guards against: a first fill that went right round the ring puts
// the fill position on the play position, and a play_service that sampled the position before
// the first byte had played would see an empty ring and read the next 8,192 bytes of the file
// over the 8,191 bytes that have not played yet.
TEST_F(StreamingPlayback, AfterAFullFirstFillTheFirstServiceReadsOnlyWhatHasPlayed) {
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    const auto bytes = drivers_test::pattern_bytes(20'000);
    const std::uint16_t file = open_file(bytes);
    const pcsim::Clocks before = machine.now();

    ASSERT_EQ(driver.play_start(ring, 8192, 1, file, 20'000, 0), 0);
    // The fill read 8,192 bytes from offset 0 and wrapped to 0, where playing also began. Equal
    // positions can mean a full ring or an empty one, so the play position has to move before the
    // first service.
    EXPECT_EQ(driver.fill_offset(), 0u);
    // play_start returned once the first byte had played: eight ticks.
    EXPECT_EQ(machine.now() - before, 8u * 72);
    EXPECT_EQ(status(), (PlayStatus{3, 1, 1}));

    ASSERT_EQ(driver.play_service(), 0);
    // One byte had played, so there was room for one: 8,192 + 1 = 8,193 bytes read, and the fill
    // position goes from 0 to 1.
    EXPECT_EQ(driver.bytes_read_from_file(), 8193u);
    EXPECT_EQ(driver.fill_offset(), 1u);
    // Offsets 1 to 8,191 must still hold the file's first pass, while offset 0, already played,
    // now holds file byte 8,192.
    const std::vector<std::uint8_t> unplayed(bytes.begin() + 1, bytes.begin() + 8192);
    EXPECT_EQ(drivers_test::read_region(machine, ring, 1, 8191), unplayed);
    EXPECT_EQ(machine.memory().read8(ring), bytes[8192]);
}

// This test builds its own machine because the fixture's TearDown fails on any fault, and here one
// fault is the expected result.
TEST(StreamingPlaybackAtInterruptLevel, TheWaitAfterAFullFirstFillIsAFaultNotAHang) {
    // Started from the user timer hook, the first byte cannot play before the hook returns.
    pcsim::Machine machine;
    drivers::PlaybackDriver driver(machine);
    drivers_test::TempDir files;
    ASSERT_EQ(driver.play_install(), 0);
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    const auto opened = machine.dos().open(
        files.write_file("voice", drivers_test::pattern_bytes(10'000)), pcsim::OpenAccess::read);
    ASSERT_TRUE(opened.ok());
    const FarPtr previous = machine.dos().get_vector(0x1C);
    // 99 is none of the results play_start gives in these tests, so it marks "not started yet".
    // The hook runs again on later timer interrupts and must not start a second playback; from
    // then on it only chains to the previous handler.
    std::uint16_t started = 99;
    const FarPtr hook =
        machine.vectors().add_native("starting hook", [&](pcsim::InterruptFrame& f) {
            if (started == 99) started = driver.play_start(ring, 8192, 1, opened.value, 10'000, 0);
            machine.chain(previous, f);
        });
    machine.dos().set_vector(0x1C, hook);

    machine.manual_clock().step_ticks(1);
    // The start itself still reports success; the wait that could not be carried out shows up only
    // in the machine's fault list.
    EXPECT_EQ(started, 0);
    EXPECT_EQ(machine.faults(),
              std::vector<std::string>{"an interrupt handler waited for time to pass"});
    // The machine goes on: back on the foreground the playback runs to an end. (What it plays
    // is not the file: the first service takes the unplayed full ring for an empty one, which
    // is why the fault is reported.)
    EXPECT_TRUE(driver.active());
    std::uint32_t played = 0;
    std::uint32_t position = 0;
    while (driver.play_status(played, position) != 0) ASSERT_EQ(driver.play_service(), 0);
    EXPECT_EQ(driver.bytes_read_from_file(), 10'000u);
    // The count is still one, so the services called from the foreground added no fault of their
    // own.
    EXPECT_EQ(machine.faults().size(), 1u);
}

// Three ways to need no wait: 8,192 bytes fill the ring but leave nothing to read; a start at 100
// fills only the 8,092 bytes up to the region's end, so offsets 0 to 99 stay free; 100 bytes leave
// most of the ring free. The clock must not move during play_start.
TEST_F(StreamingPlayback, NoWaitAfterAFirstFillThatLeftRoomOrReadTheWholeFile) {
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    const struct {
        std::uint32_t file_size;
        std::uint32_t start_offset;
    } cases[] = {{8192, 0}, {20'000, 100}, {100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file_size << " from " << c.start_offset);
        const std::uint16_t file = open_file(drivers_test::pattern_bytes(c.file_size));
        const pcsim::Clocks before = machine.now();
        ASSERT_EQ(driver.play_start(ring, 8192, 1, file, c.file_size, c.start_offset), 0);
        EXPECT_EQ(machine.now(), before);
        EXPECT_EQ(driver.play_stop(), 0);
        machine.dos().close(file);
    }
}

// clipplay's loop: status, then service, until status gives 0. Checks on every read that it
// goes from where the previous one ended up to the position it sampled (never past the region's
// end), and returns the number of service calls.
std::size_t stream_to_end(PlaybackTest& test, std::uint32_t ring_size) {
    // The loop never steps the clock itself; it ends because time passes inside the driver's
    // calls. The prediction below knows nothing of the 64 KB address bound on reads, so it holds
    // only for rings whose reads are not cut short by that bound.
    std::size_t calls = 0;
    for (;;) {
        const PlayStatus before = test.status();
        if (before.result == 0) return calls;
        // Fill position and remaining length are taken before the service, since the service
        // changes both and the check needs the values it started from.
        const std::uint32_t fill = test.driver.fill_offset();
        const std::uint32_t remaining =
            test.driver.data_length_given() - test.driver.bytes_read_from_file();
        EXPECT_EQ(test.driver.play_service(), 0);
        ++calls;
        // With nothing left to read, or no refill pending, the service has no read to check. It
        // must still be called, because the call that finds nothing left is what sets the stop
        // offset.
        if (remaining == 0 || (before.result & drivers::play_status_bit::refill_pending) == 0) {
            continue;
        }
        EXPECT_NE(before.position, fill) << "a full ring looked empty";
        // Free space runs from the fill position to the play position if that lies ahead,
        // otherwise only to the region's end; the part before the play position waits for a later
        // call. In a ring of 16,384 with fill 16,380 and position 5, the read ends at 16,384,
        // which wraps to 0; with 2 bytes remaining it ends at 16,382.
        const std::uint32_t up_to = before.position > fill ? before.position : ring_size;
        const std::uint32_t expected = std::min(fill + remaining, up_to) % ring_size;
        EXPECT_EQ(test.driver.fill_offset(), expected) << "read from " << fill;
        // One wrong read throws off the ones after it, so the loop gives up here and does not
        // repeat the failure for each later call.
        if (test.driver.fill_offset() != expected) return calls;
    }
}

TEST_F(StreamingPlayback, AFileLargerThanTheRingPlaysThroughItByteForByte) {
    constexpr std::uint32_t ring_size = 16'384;
    constexpr std::uint32_t file_size = 100'000;
    drivers_test::SpeakerCapture speaker;
    machine.speaker().connect(&speaker);
    const FarPtr ring = drivers_test::allocate_region(machine, ring_size);
    const auto bytes = drivers_test::pattern_bytes(file_size);
    const std::uint16_t file = open_file(bytes);
    // Taken before play_start, because that call lets the first byte play before it returns; taken
    // afterwards, the capture would miss the first eight samples.
    const pcsim::Clocks first_tick = machine.now() + 72;

    ASSERT_EQ(driver.play_start(ring, ring_size, 1, file, file_size, 0), 0);
    EXPECT_EQ(driver.bytes_read_from_file(), ring_size);
    EXPECT_EQ(driver.fill_offset(), 0u);  // wrapped at the region's end
    EXPECT_GT(stream_to_end(*this, ring_size), 1000u);

    EXPECT_EQ(driver.bytes_read_from_file(), file_size);
    // The driver stops with the last byte not counted, though it is heard in full: the count ends
    // at 99,999 and the position at 99,999 % 16,384 = 1,695.
    EXPECT_EQ(status(), (PlayStatus{0, file_size - 1, (file_size - 1) % ring_size}));
    // Eight samples a byte make 800,000 here. Comparing them inside EXPECT_TRUE keeps a failure
    // from printing both sequences.
    EXPECT_TRUE(speaker.samples(first_tick, 72, file_size * 8) == drivers_test::samples_of(bytes))
        << "the speaker did not play the file as it is";
    // The capture is a local and dies before the fixture's machine, so it has to be disconnected
    // first.
    machine.speaker().connect(nullptr);
}

TEST_F(StreamingPlayback, AFileThatFitsTheRingPlaysOnceTheLastServiceFoundNothingLeft) {
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    const std::uint16_t file = open_file(drivers_test::pattern_bytes(100));
    ASSERT_EQ(driver.play_start(ring, 8192, 1, file, 100, 0), 0);
    EXPECT_EQ(driver.bytes_read_from_file(), 100u);
    // All 100 bytes are in the ring, yet the refill still counts as pending. Only the next
    // service, finding nothing left, sets the stop offset to 100, just past the last byte, and
    // takes the status from 3 to 1.
    EXPECT_EQ(status().result, 3);
    EXPECT_EQ(driver.play_service(), 0);
    EXPECT_EQ(driver.stop_offset(), std::optional<std::uint32_t>{100});
    EXPECT_EQ(status().result, 1);
    stream_to_end(*this, 8192);
    EXPECT_EQ(status(), (PlayStatus{0, 99, 99}));
}

TEST_F(StreamingPlayback, AnEmptyFilePlaysTheWholeRingOnceFromTheStart) {
    const FarPtr ring = drivers_test::allocate_region(machine, 64);
    const auto held = drivers_test::pattern_bytes(64, 9);
    drivers_test::write_region(machine, ring, held);
    const std::uint16_t file = open_file({});
    machine.set_port_log(true);

    ASSERT_EQ(driver.play_start(ring, 64, 1, file, 0, 5), 0);
    // The stop offset equals the start offset, so the driver must not take the first position for
    // the end. Playback goes once round, and the position ends at (5 + 63) % 64 = 4.
    EXPECT_EQ(driver.stop_offset(), std::optional<std::uint32_t>{5});
    EXPECT_FALSE(driver.refill_is_pending());
    EXPECT_EQ(status(), (PlayStatus{1, 0, 5}));
    play_bytes(64);
    EXPECT_EQ(status(), (PlayStatus{0, 63, 4}));
    // Expected order: the 59 bytes from offset 5 to the region's end, then the 5 bytes before the
    // start.
    std::vector<std::uint8_t> heard(held.begin() + 5, held.end());
    heard.insert(heard.end(), held.begin(), held.begin() + 5);
    EXPECT_EQ(drivers_test::logged_samples(machine), drivers_test::samples_of(heard));
}

TEST_F(StreamingPlayback, StopDuringStreamingEndsAtOnceWithTheCountAndPositionOfThatMoment) {
    const FarPtr ring = drivers_test::allocate_region(machine, 8192);
    const std::uint16_t file = open_file(drivers_test::pattern_bytes(50'000));
    ASSERT_EQ(driver.play_start(ring, 8192, 1, file, 50'000, 0), 0);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(driver.play_service(), 0);
    step(5);
    const PlayStatus playing = status();
    ASSERT_EQ(playing.result, 3);
    EXPECT_EQ(driver.play_stop(), 0);
    // Stopping clears both status bits but keeps the count and position, so a caller can still ask
    // afterwards how far playback got.
    EXPECT_EQ(status(), (PlayStatus{0, playing.bytes_played, playing.position}));
    // Nothing is read or waited for any more.
    const std::uint32_t read = driver.bytes_read_from_file();
    const pcsim::Clocks now = machine.now();
    EXPECT_EQ(driver.play_service(), 0);
    EXPECT_EQ(driver.bytes_read_from_file(), read);
    EXPECT_EQ(machine.now(), now);
}

TEST_F(StreamingPlayback, AFailedOrShortReadGivesOneChangesNothingAndPlaybackGoesOn) {
    for (const bool close_the_file : {false, true}) {
        SCOPED_TRACE(close_the_file ? "read error" : "short read");
        const FarPtr ring = drivers_test::allocate_region(machine, 8192);
        // The file is 10,000 bytes, the caller said 20,000.
        const std::uint16_t file = open_file(drivers_test::pattern_bytes(10'000));
        ASSERT_EQ(driver.play_start(ring, 8192, 1, file, 20'000, 0), 0);
        std::uint16_t result = 0;
        if (close_the_file) {
            ASSERT_EQ(driver.play_service(), 0);
            machine.dos().close(file);
            result = driver.play_service();
        } else {
            // The first fill took 8,192 of the 10,000 bytes, so later services succeed until one
            // asks for more than is left of the other 1,808. The limit of 5,000 calls keeps the
            // loop from running on if no read ever fails.
            for (int calls = 0; calls < 5000 && result == 0; ++calls)
                result = driver.play_service();
        }
        EXPECT_EQ(result, 1);
        const std::uint32_t read = driver.bytes_read_from_file();
        const std::uint32_t fill = driver.fill_offset();
        // A second failing call must give 1 again and move neither the count nor the fill
        // position, so repeated failures do not add up.
        EXPECT_EQ(driver.play_service(), 1);
        EXPECT_EQ(driver.bytes_read_from_file(), read);
        EXPECT_EQ(driver.fill_offset(), fill);
        const PlayStatus before = status();
        EXPECT_EQ(before.result, 3);
        play_bytes(10);
        EXPECT_EQ(status().bytes_played, before.bytes_played + 10);
        EXPECT_EQ(driver.play_stop(), 0);
        if (!close_the_file) machine.dos().close(file);
    }
}

// first_read is what play_start reads, second_read what the first play_service after it adds.
struct ChunkCase {
    std::uint16_t base_offset;  // puts the region's 64 KB address boundary where it is needed
    std::uint32_t first_read;
    std::uint32_t second_read;
};

TEST_F(StreamingPlayback, EachReadStopsAtTheNext64KBoundaryOfTheAddressAndAvoids65535) {
    constexpr std::uint32_t ring_size = 100'000;
    constexpr std::uint32_t file_size = 120'000;
    constexpr ChunkCase cases[] = {
        {0x0000, 65'024, 512},     // bound 65,536
        {0x0001, 65'024, 511},     // bound 65,535
        {0x0002, 65'534, 34'466},  // bound 65,534 is read whole; then up to the region's end
        {0x8000, 32'768, 65'024},  // the second read starts on a boundary: bound 65,536
    };
    // A read goes at most to the next 64 KB address boundary. At offset 0 that is 65,536 bytes,
    // which a 16-bit count cannot hold, so 65,024 are read and 512 are left up to the boundary. At
    // 0x8000 it is 32,768; the next read could take the remaining 67,232 but for its bound of
    // 65,536, and becomes 65,024.
    const auto bytes = drivers_test::pattern_bytes(file_size);
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "region offset " << c.base_offset);
        const FarPtr ring = drivers_test::allocate_region(machine, ring_size, c.base_offset);
        const std::uint16_t file = open_file(bytes);
        ASSERT_EQ(driver.play_start(ring, ring_size, 1, file, file_size, 0), 0);
        EXPECT_EQ(driver.bytes_read_from_file(), c.first_read);
        ASSERT_EQ(driver.play_service(), 0);
        EXPECT_EQ(driver.bytes_read_from_file(), c.first_read + c.second_read);
        const std::uint32_t in_ring = std::min(c.first_read + c.second_read, ring_size);
        const std::vector<std::uint8_t> expected(bytes.begin(), bytes.begin() + in_ring);
        EXPECT_EQ(drivers_test::read_region(machine, ring, 0, in_ring), expected);
        EXPECT_EQ(driver.play_stop(), 0);
        machine.dos().close(file);
    }
}

// A row's function brings a fresh fixture into one state, and status is the result play_status
// must then give: 1 for active plus 2 for a refill pending.
struct StateCase {
    const char* name;
    std::function<void(PlaybackTest&)> enter;
    std::uint16_t status;
};

class PlayStatusStates : public PlaybackTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(PlayStatusStates, ReportsActiveAndRefillPending) {
    GetParam().enter(*this);
    EXPECT_EQ(status().result, GetParam().status);
    // Bit 0 of the status and active() must agree in each state, also where a refill is pending
    // with the clock stopped.
    EXPECT_EQ(driver.active(), (GetParam().status & 1) != 0);
}

// length is what the driver is told and file_size what the file holds. They differ only to make
// the first fill fail, as with 9,000 announced and 10 present, which gives 3. The ASSERT leaves
// this helper only; the calling row goes on.
void start_streaming(PlaybackTest& test, std::uint32_t ring, std::uint32_t length,
                     std::uint16_t expected, std::uint32_t file_size) {
    const FarPtr region = drivers_test::allocate_region(test.machine, ring);
    const std::uint16_t file = test.open_file(drivers_test::pattern_bytes(file_size));
    ASSERT_EQ(test.driver.play_start(region, ring, 1, file, length, 0), expected);
}

// Plain mode: the streaming flag and the file handle are 0, and the region's 100 bytes are the
// data.
void start_plain(PlaybackTest& test) {
    const FarPtr region = drivers_test::allocate_region(test.machine, 100);
    ASSERT_EQ(test.driver.play_start(region, 100, 0, 0, 100, 0), 0);
}

// The rows cover the statuses 0 to 3. Several reach 0 by different ways, since finishing, stopping
// and removing must each clear what an earlier call had set.
const StateCase state_cases[] = {
    {"never_started", [](PlaybackTest&) {}, 0},
    {"plain_playing", start_plain, 1},
    {"plain_finished",
     [](PlaybackTest& t) {
         start_plain(t);
         t.play_bytes(100);
     },
     0},
    {"streaming_file_not_read_to_its_end",
     [](PlaybackTest& t) { start_streaming(t, 8192, 20'000, 0, 20'000); }, 3},
    {"streaming_whole_file_read",
     [](PlaybackTest& t) {
         start_streaming(t, 8192, 500, 0, 500);
         EXPECT_EQ(t.driver.play_service(), 0);
     },
     1},
    {"streaming_stopped",
     [](PlaybackTest& t) {
         start_streaming(t, 8192, 20'000, 0, 20'000);
         t.driver.play_stop();
     },
     0},
    {"ring_too_small", [](PlaybackTest& t) { start_streaming(t, 4096, 5000, 2, 5000); }, 2},
    {"first_fill_failed", [](PlaybackTest& t) { start_streaming(t, 8192, 9000, 3, 10); }, 2},
    {"refused_then_removed",
     [](PlaybackTest& t) {
         start_streaming(t, 8192, 9000, 3, 10);
         EXPECT_EQ(t.driver.play_remove(), 0);
     },
     0},
    {"streaming_played_to_its_end",
     [](PlaybackTest& t) {
         start_streaming(t, 8192, 300, 0, 300);
         stream_to_end(t, 8192);
     },
     0},
};

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(States, PlayStatusStates, ::testing::ValuesIn(state_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
