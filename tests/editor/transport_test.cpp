// The transport driven with keys: Enter, Tab, Insert, Space and F2 through their state table,
// the exact effect on the drivers, and the live counters of the key wait while a playback or
// recording runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "tests/editor/editor_test_support.h"
#include "tests/support/scripted_console.h"

namespace editor_test {
namespace {

namespace keys = testsupport::keys;
using editor::TransportMode;
using testsupport::script_exhausted_status;

// The playback and record drivers move about 2,072 bytes a second.
constexpr std::int32_t bytes_per_second = 2'072;

std::string counter(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%010d", value);
    return text;
}

bool any_timer_port_written(const pcsim::Machine& machine) {
    const std::vector<pcsim::PortAccess> log = machine.port_log();
    return std::any_of(log.begin(), log.end(), [](const pcsim::PortAccess& access) {
        return access.write && (access.port == pcsim::ports::timer_control ||
                                access.port == pcsim::ports::timer0_data);
    });
}

// CTS set until the model time `vanish_at`, from which on the port no longer answers, as an
// unplugged one: the line reads clear and lost() says why.
class VanishingCts final : public pcsim::CtsSource {
  public:
    void vanish_at(pcsim::Clocks when) { vanish_at_.store(when); }
    bool cts_at(pcsim::Clocks when) override {
        if (when >= vanish_at_.load()) gone_.store(true);
        return !gone_.load();
    }
    std::string lost() const override {
        return gone_.load() ? "the serial port \"/dev/ttyS0\" stopped answering" : "";
    }

  private:
    std::atomic<pcsim::Clocks> vanish_at_{~pcsim::Clocks{0}};
    std::atomic<bool> gone_{false};
};

// An editor with a digitizer on COM1 that holds CTS set.
class TransportRig {
  public:
    TransportRig() { run.machine.serial_ports().connect(0, &com1); }

    editor::EditorState& state() { return run.editor.state(); }
    // Leaves the information page, then sets the state up before the next key.
    void start(std::function<void(editor::EditorState&)> setup = {}) {
        run.console.key(keys::esc);
        if (setup) run.console.then([this, setup] { setup(state()); });
    }
    void expect_stopped() {
        EXPECT_EQ(state().transport, TransportMode::Stopped);
        EXPECT_EQ(run.status_word(), "Stopped  ");
        EXPECT_EQ(run.attr_at(4, 64), 0x0F);
        EXPECT_TRUE(run.timer_is_the_systems());
    }
    void expect_playing() {
        EXPECT_EQ(state().transport, TransportMode::Playing);
        EXPECT_EQ(run.status_word(), "Playing  ");
        EXPECT_EQ(run.attr_at(4, 64), 0x8A);
        EXPECT_FALSE(run.timer_is_the_systems());
    }
    void expect_recording() {
        EXPECT_EQ(state().transport, TransportMode::Recording);
        EXPECT_EQ(run.status_word(), "Recording");
        EXPECT_EQ(run.attr_at(4, 64), 0x8C);
        EXPECT_FALSE(run.timer_is_the_systems());
    }
    // Whether some row of the screen holds `text`.
    bool screen_shows(const std::string& text) {
        for (int row = 0; row < 25; ++row) {
            if (run.text_at(row, 0, 80).find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Distinct bytes over the buffer's first 5,000, to show that nothing was written over them.
    std::vector<std::uint8_t> pattern_bytes() const {
        std::vector<std::uint8_t> bytes(5'000);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
        return bytes;
    }
    void put_in_buffer_pattern() {
        const std::vector<std::uint8_t> bytes = pattern_bytes();
        const std::uint32_t base = state().buffer.linear();
        for (std::size_t i = 0; i < bytes.size(); ++i)
            run.machine.memory().write8(base + static_cast<std::uint32_t>(i), bytes[i]);
    }
    void finish() {
        EXPECT_EQ(run.run(), script_exhausted_status);
        EXPECT_TRUE(run.console.exhausted()) << "the program ended before the script did";
        EXPECT_TRUE(run.machine.faults().empty()) << testing::PrintToString(run.machine.faults());
    }

    SteadyCts com1{true};
    EditorRun run;
};

class Transport : public ::testing::Test, public TransportRig {};

TEST_F(Transport, EnterOnAnEmptyBufferDoesNothing) {
    start();
    run.console.key(keys::enter).pause_ms(100).then([&] {
        expect_stopped();
        EXPECT_EQ(state().position, 0);
        EXPECT_EQ(run.position_counter(), counter(0));
    });
    finish();
}

TEST_F(Transport, EnterPlaysToTheEndOfTheDataAndStopsThereByItself) {
    start([](editor::EditorState& s) {
        s.end_of_data = 1000;
        s.position = 900;
    });
    run.console.key(keys::enter).then([&] { expect_playing(); });
    // 100 bytes take about 48 ms; no key is pressed meanwhile.
    run.console.pause_ms(100).then([&] {
        expect_stopped();
        EXPECT_EQ(state().position, 999);
        EXPECT_EQ(run.position_counter(), counter(999));
    });
    // A second Enter plays only the last byte.
    run.console.key(keys::enter).then([&] { expect_playing(); });
    run.console.pause_ms(10).then([&] {
        expect_stopped();
        EXPECT_EQ(state().position, 999);
    });
    finish();
}

TEST_F(Transport, ThePositionCounterFollowsAPlayback) {
    start([](editor::EditorState& s) { s.end_of_data = 20'000; });
    std::vector<std::int32_t> seen;
    run.console.key(keys::enter);
    for (int i = 0; i < 4; ++i) {
        run.console.pause_ms(250).then([&] {
            EXPECT_EQ(run.position_counter(), counter(state().position));
            seen.push_back(state().position);
        });
    }
    finish();
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_NEAR(seen[i] - seen[i - 1], bytes_per_second / 4, 4);
    }
}

TEST_F(Transport, EnterWhilePlayingDoesNothing) {
    start([](editor::EditorState& s) { s.end_of_data = 20'000; });
    std::int32_t before = 0;
    run.console.key(keys::enter).pause_ms(200).then([&] {
        before = state().position;
        run.machine.set_port_log(true);
    });
    run.console.key(keys::enter).pause_ms(100).then([&] {
        // Neither stopped nor started again: the timer was not touched.
        EXPECT_FALSE(any_timer_port_written(run.machine));
        expect_playing();
        EXPECT_NEAR(state().position - before, bytes_per_second / 10, 4);
    });
    finish();
}

TEST_F(Transport, TabPlaysTheMarkedSectionAndStartsItAgainWhilePlaying) {
    start([](editor::EditorState& s) {
        s.markers[0].offset = 1000;
        s.markers[1].offset = 5000;
    });
    run.console.key(keys::tab).then([&] {
        expect_playing();
        EXPECT_EQ(run.position_counter(), counter(1000));
    });
    run.console.pause_ms(500).then([&] { EXPECT_GT(state().position, 1900); });
    run.console.key(keys::tab).then([&] {
        expect_playing();
        EXPECT_GE(state().position, 1000);
        EXPECT_LT(state().position, 1010);
    });
    // The section ends before the end marker's byte.
    run.console.pause_ms(2500).then([&] {
        expect_stopped();
        EXPECT_EQ(state().position, 4999);
    });
    finish();
}

TEST_F(Transport, TabWithTheEndMarkerNotAboveTheBeginMarkerShowsTheMessageAndPlaysNothing) {
    struct Case {
        std::int32_t begin;
        std::int32_t end;
    };
    for (const Case c : {Case{5000, 5000}, Case{6000, 5000}}) {
        SCOPED_TRACE(c.begin);
        TransportRig test;
        test.start([c](editor::EditorState& s) {
            s.end_of_data = 20'000;
            s.markers[0].offset = c.begin;
            s.markers[1].offset = c.end;
        });
        // Tab stops a running playback before it checks the markers.
        test.run.console.key(keys::enter).pause_ms(100);
        test.run.console.key(keys::tab).then([&] {
            // The message box is up for its second.
            EXPECT_EQ(test.run.text_at(11, 12, 55),
                      " `End' marker is less than or equal to `begin' marker. ");
            test.expect_stopped();
            EXPECT_EQ(test.state().position, c.begin);
            EXPECT_EQ(test.run.position_counter(), counter(c.begin));
        });
        test.run.console.pause_ms(1500).then([&] {
            EXPECT_EQ(test.run.text_at(11, 0, 36), "         Marker Information         ");
            test.expect_stopped();
            EXPECT_EQ(test.state().position, c.begin);
        });
        test.finish();
    }
}

TEST_F(Transport, InsertRecordsFromThePositionAndSpaceStopsIt) {
    start([](editor::EditorState& s) { s.position = 100; });
    run.console.key(keys::insert).then([&] {
        expect_recording();
        EXPECT_EQ(state().modified, 1);
    });
    run.console.pause_ms(100).key(keys::space).then([&] {
        expect_stopped();
        const std::int32_t end = state().position;
        EXPECT_NEAR(end - 100, bytes_per_second / 10, 4);
        // The recording passed the old end of the data, which followed it.
        EXPECT_EQ(state().end_of_data, end);
        EXPECT_EQ(run.end_of_data_counter(), counter(end));
        EXPECT_EQ(run.position_counter(), counter(end));
        const std::vector<std::uint8_t> bytes = run.buffer_bytes(99, end - 99);
        EXPECT_EQ(bytes.front(), 0x00);
        EXPECT_TRUE(std::all_of(bytes.begin() + 1, bytes.end(), [](auto b) { return b == 0xFF; }));
        EXPECT_EQ(state().modified, 1);
    });
    finish();
}

TEST_F(Transport, InsertStoppedAtOnceStillMarksTheBufferModified) {
    start();
    run.console.key(keys::insert).key(keys::space).then([&] {
        expect_stopped();
        EXPECT_EQ(state().modified, 1);
    });
    finish();
}

TEST_F(Transport, InsertWhilePlayingRecordsFromThePositionThePlaybackReached) {
    start([](editor::EditorState& s) { s.end_of_data = 20'000; });
    std::int32_t reached = 0;
    run.console.key(keys::enter).pause_ms(200).key(keys::insert).then([&] {
        expect_recording();
        EXPECT_EQ(state().modified, 1);
        reached = state().position;
        EXPECT_NEAR(reached, bytes_per_second / 5, 4);
    });
    run.console.pause_ms(100).key(keys::space).then([&] {
        expect_stopped();
        const std::int32_t stop = state().position;
        const std::vector<std::uint8_t> bytes = run.buffer_bytes(0, stop);
        const auto first_recorded = std::find(bytes.begin(), bytes.end(), 0xFF) - bytes.begin();
        EXPECT_EQ(first_recorded, reached);
        EXPECT_TRUE(
            std::all_of(bytes.begin() + reached, bytes.end(), [](auto b) { return b == 0xFF; }));
        // Stopped inside the data: the end of data stays.
        EXPECT_EQ(state().end_of_data, 20'000);
    });
    finish();
}

TEST_F(Transport, InsertWhileRecordingDoesNothing) {
    start();
    run.console.key(keys::insert).pause_ms(100).then([&] { run.machine.set_port_log(true); });
    run.console.key(keys::insert).pause_ms(100).then([&] {
        EXPECT_FALSE(any_timer_port_written(run.machine));
        expect_recording();
        EXPECT_NEAR(state().position, bytes_per_second / 5, 4);
    });
    finish();
}

TEST_F(Transport, TheEndOfDataRisesWithARecordingAtTheEnd) {
    start();
    std::vector<std::int32_t> seen;
    run.console.key(keys::insert);
    for (int i = 0; i < 3; ++i) {
        run.console.pause_ms(200).then([&] {
            EXPECT_EQ(state().end_of_data, state().position);
            EXPECT_EQ(run.end_of_data_counter(), counter(state().position));
            EXPECT_EQ(run.position_counter(), counter(state().position));
            seen.push_back(state().end_of_data);
        });
    }
    finish();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_LT(seen[0], seen[1]);
    EXPECT_LT(seen[1], seen[2]);
}

TEST(TransportWrap, ARecordingPastTheBuffersEndGoesOnAtZeroAndKeepsTheLargestEnd) {
    SteadyCts cts(true);
    EditorRun run({pcsim::ProcessorClass::i80286, 32});
    run.machine.serial_ports().connect(0, &cts);
    run.console.key(keys::esc).then([&] { run.editor.state().position = 32'000; });
    run.console.key(keys::insert).pause_ms(1000).then([&] {
        const editor::EditorState& s = run.editor.state();
        EXPECT_EQ(s.transport, TransportMode::Recording);
        // 768 bytes to the end, the rest from offset 0 on.
        EXPECT_NEAR(s.position, bytes_per_second - 768, 4);
        EXPECT_EQ(s.end_of_data, 32'767);
        EXPECT_EQ(run.end_of_data_counter(), "0000032767");
        EXPECT_EQ(run.position_counter(), counter(s.position));
    });
    run.console.key(keys::space).then([&] {
        const editor::EditorState& s = run.editor.state();
        EXPECT_EQ(s.end_of_data, 32'767);
        EXPECT_LT(s.position, 2000);
        const std::vector<std::uint8_t> bytes = run.buffer_bytes(0, s.position);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0xFF; }));
        EXPECT_EQ(run.buffer_bytes(31'999, 1).front(), 0x00);
    });
    EXPECT_EQ(run.run(), script_exhausted_status);
    EXPECT_TRUE(run.console.exhausted());
    EXPECT_TRUE(run.machine.faults().empty());
}

TEST(TransportWrap, AfterAWrapTheEndIsTheLastByteWhateverTheCountersHappenedToSee) {
    // The key wait looks at the driver only between batches of ticks, and a busy foreground
    // or a loaded machine can leave long gaps: here the recording runs half a second, past the
    // buffer's end, while the foreground does not look at all.
    for (const std::int32_t start : {32'000, 32'700, 32'767}) {
        SCOPED_TRACE(testing::Message() << "from " << start);
        SteadyCts cts(true);
        EditorRun run({pcsim::ProcessorClass::i80286, 32});
        run.machine.serial_ports().connect(0, &cts);
        run.console.key(keys::esc).then([&] { run.editor.state().position = start; });
        run.console.key(keys::insert).then([&] {
            run.machine.advance_to(run.machine.now() + pcsim::timer_input_hz / 2);
        });
        run.console.pause_ms(100).key(keys::space).then([&] {
            const editor::EditorState& s = run.editor.state();
            EXPECT_LT(s.position, start);
            EXPECT_EQ(s.end_of_data, 32'767);
            EXPECT_EQ(run.end_of_data_counter(), "0000032767");
        });
        EXPECT_EQ(run.run(), script_exhausted_status);
    }
}

TEST_F(Transport, SpaceWhenStoppedRewritesTheStatusWordAndNothingElse) {
    start();
    ScreenImage before;
    run.console.then([&] {
        before = capture_screen(run.machine);
        for (int column = 64; column < 73; ++column)
            run.machine.video().set_cell(4, column, 'X', 0x4E);
    });
    run.console.key(keys::space).then([&] {
        EXPECT_TRUE(screen_differences(capture_screen(run.machine), before).empty());
        expect_stopped();
    });
    finish();
}

TEST_F(Transport, F2CyclesThroughTheFourPorts) {
    start();
    for (const char* name : {"COM2", "COM3", "COM4", "COM1", "COM2"}) {
        run.console.key(keys::function(2)).then([&, name] {
            EXPECT_EQ(run.port_name(), name);
            EXPECT_EQ(run.attr_at(9, 6), 0x07);
            EXPECT_EQ(state().com_port, name[3] - '1');
        });
    }
    finish();
}

TEST_F(Transport, ARecordingKeepsThePortItWasStartedWith) {
    AlternatingCts com2;
    run.machine.serial_ports().connect(1, &com2);
    start();
    std::int32_t first_stop = 0;
    // Started on COM1 (CTS always set); F2 during the recording changes only the name.
    run.console.key(keys::insert).pause_ms(50).key(keys::function(2)).then([&] {
        EXPECT_EQ(run.port_name(), "COM2");
        expect_recording();
    });
    run.console.pause_ms(50).key(keys::space).then([&] {
        first_stop = state().position;
        const std::vector<std::uint8_t> bytes = run.buffer_bytes(0, first_stop);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0xFF; }));
    });
    // The next recording reads COM2.
    run.console.key(keys::insert).pause_ms(100).key(keys::space).then([&] {
        const std::vector<std::uint8_t> bytes =
            run.buffer_bytes(first_stop, state().position - first_stop);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0xAA; }));
    });
    finish();
}

TEST(LostPortMessage, NamesTheRecordingsPortOnceItIsLostAndFitsABox) {
    EXPECT_EQ(editor::lost_port_message(0, ""), std::nullopt);
    EXPECT_EQ(editor::lost_port_message(3, ""), std::nullopt);
    for (const int port : {0, 3}) {
        const std::optional<std::string> message =
            editor::lost_port_message(port, "the serial port \"/dev/ttyS0\" stopped answering");
        ASSERT_TRUE(message);
        EXPECT_EQ(*message, "Serial port COM" + std::to_string(port + 1) +
                                " stopped answering; what was recorded is kept.");
        EXPECT_LE(message->size(), editor::file_text::box_text_limit);
    }
}

// The port goes away half a second into a recording on COM1, after F2 has moved the next
// recording to COM2: the recording stops as Space stops it, keeps what it took, and says so.
TEST(TransportLostPort, APortThatStopsAnsweringEndsTheRecordingWithWhatItTookKept) {
    constexpr std::int32_t start = 100;
    TransportRig rig;
    VanishingCts com1;
    rig.run.machine.serial_ports().connect(0, &com1);
    std::int32_t vanish_byte = 0;
    rig.start([](editor::EditorState& s) { s.position = start; });
    rig.run.console.key(keys::insert).then([&] {
        com1.vanish_at(rig.run.machine.now() + pcsim::timer_input_hz / 2);
        vanish_byte = start + bytes_per_second / 2;
    });
    rig.run.console.pause_ms(300).key(keys::function(2)).then([&] {
        rig.expect_recording();
        EXPECT_EQ(rig.run.port_name(), "COM2");
    });
    // The box is up for its second from the moment the port went away.
    rig.run.console.pause_ms(400).then([&] {
        EXPECT_TRUE(
            rig.screen_shows(" Serial port COM1 stopped answering; what was recorded is kept. "))
            << rig.run.text_at(11, 0, 80);
        rig.expect_stopped();
        const editor::EditorState& s = rig.state();
        EXPECT_EQ(s.end_of_data, s.position);
        EXPECT_GE(s.end_of_data, vanish_byte - 4);
        // The key wait notices within a batch of ticks: a few clear bytes at most follow.
        EXPECT_LE(s.end_of_data, vanish_byte + 16);
        EXPECT_EQ(rig.run.end_of_data_counter(), counter(s.end_of_data));
        EXPECT_EQ(rig.run.position_counter(), counter(s.position));
        const std::vector<std::uint8_t> bytes =
            rig.run.buffer_bytes(start, vanish_byte - 4 - start);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0xFF; }));
        EXPECT_EQ(s.modified, 1);
    });
    // Once the box has gone the editor takes keys as when stopped: Home goes to offset 0.
    rig.run.console.pause_ms(1'000).then([&] {
        EXPECT_FALSE(rig.screen_shows("stopped answering"));
        rig.expect_stopped();
    });
    rig.run.console.key(keys::home).then([&] {
        EXPECT_EQ(rig.state().position, 0);
        rig.expect_stopped();
    });
    rig.finish();
}

// A port that went away while nothing recorded is found out at the next Insert's first reads.
TEST(TransportLostPort, InsertOnAPortAlreadyGoneStopsAtOnceAndSaysSo) {
    TransportRig rig;
    VanishingCts com1;
    com1.vanish_at(0);
    rig.run.machine.serial_ports().connect(0, &com1);
    rig.start([](editor::EditorState& s) {
        s.end_of_data = 5'000;
        s.position = 1'000;
    });
    rig.run.console.key(keys::insert).pause_ms(100).then([&] {
        EXPECT_TRUE(rig.screen_shows("Serial port COM1 stopped answering"));
        rig.expect_stopped();
        EXPECT_LE(rig.state().position - 1'000, 16);
        EXPECT_EQ(rig.state().end_of_data, 5'000);
    });
    rig.finish();
}

// Insert on a port with nothing wired asks before anything is written: n leaves the buffer as
// it was, y records the silence the port gives.
TEST(TransportNoDigitizer, InsertAsksFirstAndRecordsOnlyOnYes) {
    for (const char answer : {'n', 'N', 'y'}) {
        TransportRig rig;
        rig.run.machine.serial_ports().connect(0, nullptr);
        rig.start([](editor::EditorState& s) {
            s.end_of_data = 5'000;
            s.position = 1'000;
        });
        rig.run.console.then([&] { rig.put_in_buffer_pattern(); });
        rig.run.console.key(keys::insert).then([&] {
            EXPECT_TRUE(rig.screen_shows(
                " COM1 has no digitizer: recording writes silence. Record anyway? (y/n) "))
                << rig.run.text_at(11, 0, 80);
            rig.expect_stopped();
        });
        rig.run.console.key(*keys::for_char(answer)).pause_ms(100).then([&, answer] {
            EXPECT_FALSE(rig.screen_shows("has no digitizer")) << answer;
            if (answer == 'y') {
                rig.expect_recording();
                EXPECT_GT(rig.state().position, 1'000);
                return;
            }
            rig.expect_stopped();
            EXPECT_EQ(rig.state().position, 1'000) << answer;
            EXPECT_EQ(rig.state().modified, 0) << answer;
            EXPECT_EQ(rig.run.buffer_bytes(0, 5'000), rig.pattern_bytes()) << answer;
        });
        rig.run.console.key(keys::space);
        rig.finish();
    }
}

// A port already known to be gone (its reads failed before) records nothing at all.
TEST(TransportLostPort, InsertOnAPortKnownGoneRecordsNothingAndSaysSo) {
    TransportRig rig;
    VanishingCts com1;
    com1.vanish_at(0);
    com1.cts_at(0);
    rig.run.machine.serial_ports().connect(0, &com1);
    rig.start([](editor::EditorState& s) {
        s.end_of_data = 5'000;
        s.position = 1'000;
    });
    rig.run.console.then([&] { rig.put_in_buffer_pattern(); });
    rig.run.console.key(keys::insert).then([&] {
        EXPECT_TRUE(
            rig.screen_shows(" The digitizer on COM1 does not answer; nothing was recorded. "));
        rig.expect_stopped();
        EXPECT_EQ(rig.state().position, 1'000);
        EXPECT_EQ(rig.state().modified, 0);
        EXPECT_EQ(rig.run.buffer_bytes(0, 5'000), rig.pattern_bytes());
    });
    rig.finish();
}

}  // namespace
}  // namespace editor_test
