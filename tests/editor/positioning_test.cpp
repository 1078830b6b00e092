// The positioning and marker commands driven with keys: the moves with their counter and the
// stopped transport, going to markers, setting markers live during a transport, F5 and F6 on
// the marker list, and editing the comments with F10.
#include <gtest/gtest.h>

#include "tests/editor/command_rig.h"

namespace editor_test {
namespace {

using editor::TransportMode;

class Positioning : public ::testing::Test, public CommandRig {
  public:
    // Marks the position counter's cells, so that a rewrite shows.
    void smudge_position_counter() {
        for (int column = 2; column < 12; ++column)
            run.machine.video().set_character(5, column, 'x');
    }
};

TEST_F(Positioning, EachMoveKeyGoesWhereItsRuleSaysAndRewritesTheCounter) {
    struct Case {
        pcsim::KeyWord key;
        std::int32_t from;
        std::int32_t end_of_data;
        std::int32_t wanted;
        bool rewritten;
    };
    const std::vector<Case> cases{
        {keys::left, 100, 0, 0, true},
        {keys::left, 5000, 0, 4744, true},
        {keys::right, 0, 0, 256, true},  // beyond the data on an empty buffer
        {keys::right, 524'100, 0, 524'287, true},
        {keys::ctrl_right, 524'287, 0, 524'287, false},
        {keys::ctrl_right, 7, 0, 8, true},
        {keys::ctrl_left, 0, 0, 0, false},
        {keys::ctrl_left, 7, 0, 6, true},
        {keys::page_up, 8191, 0, 0, true},
        {keys::page_up, 8193, 0, 1, true},
        {keys::page_down, 8193, 0, 16'385, true},
        {keys::page_down, 520'000, 0, 524'287, true},
        {keys::home, 9000, 100, 0, true},
        {keys::end, 9000, 100, 99, true},
        {keys::end, 9000, 0, 0, true},
    };
    start();
    for (const Case& c : cases) {
        console().then([this, c] {
            state().position = c.from;
            state().end_of_data = c.end_of_data;
            smudge_position_counter();
        });
        console().key(c.key).then([this, c] {
            SCOPED_TRACE(testing::Message()
                         << "key " << std::hex << c.key.word() << std::dec << " from " << c.from);
            EXPECT_EQ(state().position, c.wanted);
            EXPECT_EQ(run.position_counter(), c.rewritten ? counter(c.wanted) : "xxxxxxxxxx");
            EXPECT_EQ(state().end_of_data, c.end_of_data);
        });
    }
    finish();
}

TEST_F(Positioning, AMoveStopsARunningPlaybackAndMovesFromWhereItGot) {
    start([](editor::EditorState& s) { s.end_of_data = 40'000; });
    std::int32_t reached = 0;
    console().key(keys::enter).pause_ms(2000).then([&] {
        expect_transport(TransportMode::Playing);
        reached = state().position;
        EXPECT_GT(reached, 3000);
    });
    console().key(keys::right).then([&] {
        expect_transport(TransportMode::Stopped);
        EXPECT_EQ(run.status_word(), "Stopped  ");
        // The driver's final position lies a poll or so past the one the key wait last saw.
        EXPECT_NEAR(state().position, reached + 256, 8);
        EXPECT_EQ(run.position_counter(), counter(state().position));
    });
    // Home goes to 0 from a playback too.
    console().key(keys::enter).pause_ms(100).key(keys::home).then([&] {
        expect_transport(TransportMode::Stopped);
        EXPECT_EQ(state().position, 0);
    });
    finish();
}

TEST_F(Positioning, CtrlLeftAtTheStartStopsThePlaybackAllTheSame) {
    start([](editor::EditorState& s) {
        s.end_of_data = 40'000;
        s.markers[0].offset = 0;
        s.markers[1].offset = 40'000;
    });
    // Tab plays from 0, and the playback is stopped within its first byte.
    console().key(keys::tab).key(keys::ctrl_left).then([&] {
        expect_transport(TransportMode::Stopped);
        EXPECT_EQ(run.status_word(), "Stopped  ");
        EXPECT_EQ(state().position, 0);
    });
    finish();
}

TEST_F(Positioning, AltDigitsGoToTheMarkersAndStopTheTransport) {
    start([](editor::EditorState& s) {
        for (std::int32_t n = 0; n < 10; ++n) s.markers[n].offset = 1000 * n + 7;
        // A paste that filled the buffer leaves the end marker on the buffer's size.
        s.markers[9].offset = s.buffer_size;
    });
    for (int n : {0, 1, 5, 8}) {
        console().key(keys::alt_digit(n)).then([this, n] {
            EXPECT_EQ(state().position, 1000 * n + 7);
            EXPECT_EQ(run.position_counter(), counter(1000 * n + 7));
        });
    }
    console().key(keys::alt_digit(9)).then([this] {
        EXPECT_EQ(state().position, 524'287);
        EXPECT_EQ(run.position_counter(), counter(524'287));
    });
    console().key(keys::insert).pause_ms(100).key(keys::alt_digit(3)).then([this] {
        expect_transport(TransportMode::Stopped);
        EXPECT_EQ(state().position, 3007);
    });
    finish();
}

TEST_F(Positioning, DigitsSetMarkersToThePositionAndALiveOneDuringARecording) {
    start([](editor::EditorState& s) { s.position = 1234; });
    console().key(*keys::for_char('7')).then([this] {
        EXPECT_EQ(state().markers[7].offset, 1234);
        EXPECT_EQ(marker_offset_shown(7), counter(1234));
        EXPECT_EQ(marker_offset_shown(6), counter(0));
    });
    std::int32_t marked = 0;
    console().key(keys::insert).pause_ms(500).key(*keys::for_char('3')).then([&] {
        marked = state().markers[3].offset;
        EXPECT_GT(marked, 1234 + 900);
        EXPECT_EQ(marker_offset_shown(3), counter(marked));
        expect_transport(TransportMode::Recording);
    });
    console().pause_ms(200).then([&] {
        // The recording went on past the marker.
        EXPECT_GT(state().position, marked + 300);
        EXPECT_EQ(state().markers[3].offset, marked);
        expect_transport(TransportMode::Recording);
    });
    finish();
}

TEST_F(Positioning, F5AndF6StepTheBeginAndEndMarkersPastEachOther) {
    start();
    console().key(keys::function(5)).then([this] {
        EXPECT_EQ(state().begin_marker, 2);
        EXPECT_EQ(run.text_at(14, 1, 3), " 0 ");
        EXPECT_EQ(run.text_at(15, 1, 3), "end");
        EXPECT_EQ(run.text_at(16, 1, 3), "beg");
    });
    console().then([this] {
        state().begin_marker = 9;
        state().end_marker = 0;
    });
    console().key(keys::function(5)).then([this] {
        EXPECT_EQ(state().begin_marker, 1);
        EXPECT_EQ(run.text_at(14, 1, 3), "end");
        EXPECT_EQ(run.text_at(15, 1, 3), "beg");
        EXPECT_EQ(run.text_at(23, 1, 3), " 9 ");
    });
    console().then([this] {
        state().begin_marker = 0;
        state().end_marker = 9;
    });
    console().key(keys::function(6)).then([this] {
        EXPECT_EQ(state().end_marker, 1);
        EXPECT_EQ(state().begin_marker, 0);
    });
    // Neither stops a recording nor moves a marker.
    console().key(keys::insert).key(keys::function(6)).key(keys::function(5)).then([this] {
        EXPECT_EQ(state().end_marker, 2);
        EXPECT_EQ(state().begin_marker, 1);
        for (const auto& marker : state().markers) EXPECT_EQ(marker.offset, 0);
        expect_transport(TransportMode::Recording);
    });
    finish();
}

TEST_F(Positioning, F10EditsTheCommentsRowByRowAndKeepsThemUntilEsc) {
    start();
    console().key(keys::function(10)).then([this] {
        // The row being edited shows in reverse, the cursor at its start.
        EXPECT_EQ(run.attr_at(14, 19), 0x70);
        EXPECT_EQ(run.attr_at(14, 33), 0x70);
        EXPECT_EQ(run.attr_at(15, 19), 0x07);
        EXPECT_EQ(run.machine.video().cursor_row(), 14);
        EXPECT_EQ(run.machine.video().cursor_column(), 19);
    });
    type("intro");  // row 0, Enter goes to row 1
    console().then([this] {
        EXPECT_EQ(std::string(state().markers[0].comment.data()), "intro");
        EXPECT_EQ(run.text_at(14, 19, 15), "intro          ");
        EXPECT_EQ(run.attr_at(14, 19), 0x07);
        EXPECT_EQ(run.attr_at(15, 19), 0x70);
    });
    // Up from row 1 to row 0, Up again wraps to row 9.
    console().key(keys::up).key(keys::up).then([this] {
        EXPECT_EQ(run.attr_at(23, 19), 0x70);
        EXPECT_EQ(run.machine.video().cursor_row(), 23);
    });
    type("the last one!", keys::down);  // row 9, Down wraps to row 0
    console().then([this] { EXPECT_EQ(run.attr_at(14, 19), 0x70); });
    // Editing starts from the text shown: End of field, then more text at the front.
    type("An ", keys::enter);
    // A comment is at most 15 characters; the field pushes out what does not fit.
    type("0123456789abcdefgh", keys::esc);
    console().then([this] {
        const auto comment = [this](int n) {
            return std::string(state().markers[n].comment.data());
        };
        EXPECT_EQ(comment(0), "An intro");
        EXPECT_EQ(comment(9), "the last one!");
        EXPECT_EQ(comment(1), "0123456789abcde");  // typed, and kept although Esc ended it
        EXPECT_EQ(run.text_at(15, 19, 15), "0123456789abcde");
        EXPECT_EQ(run.attr_at(15, 19), 0x07);
        EXPECT_EQ(run.machine.video().cursor_row(), 24);
        EXPECT_EQ(run.machine.video().cursor_column(), 0);
    });
    // The comments survive the information page and other commands.
    console().key(keys::function(1)).key(keys::esc).key(keys::right).key(*keys::for_char('1'));
    console().then([this] {
        EXPECT_EQ(run.text_at(14, 19, 15), "An intro       ");
        EXPECT_EQ(run.text_at(23, 19, 15), "the last one!  ");
        EXPECT_EQ(std::string(state().markers[9].comment.data()), "the last one!");
    });
    finish();
}

TEST_F(Positioning, CommentEditingKeepsATransportAndItsCountersRunning) {
    start();
    std::int32_t seen = 0;
    console().key(keys::insert).key(keys::function(10)).pause_ms(300).then([&] {
        expect_transport(TransportMode::Recording);
        seen = state().position;
        EXPECT_GT(seen, 500);
        EXPECT_EQ(run.position_counter(), counter(seen));
        EXPECT_EQ(run.end_of_data_counter(), counter(seen));
        // The line editor's cursor stays in its field while the counters change.
        EXPECT_EQ(run.machine.video().cursor_row(), 14);
    });
    type("live", keys::esc);
    console().pause_ms(100).then([&] {
        EXPECT_GT(state().position, seen + 150);
        EXPECT_EQ(std::string(state().markers[0].comment.data()), "live");
        expect_transport(TransportMode::Recording);
    });
    finish();
}

}  // namespace
}  // namespace editor_test
