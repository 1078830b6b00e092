// The positioning rules as tables: every move at and near the bounds, going to a marker, the
// begin and end marker numbers, the comment rows, and the aligned pieces of a transfer.
#include <gtest/gtest.h>

#include <vector>

#include "editor/aligned_pieces.h"
#include "editor/moves.h"

namespace {

using editor::Move;
using editor::Piece;

TEST(Moves, FollowTheTableAtAndNearTheBounds) {
    struct Case {
        Move move;
        std::int32_t position;
        std::int32_t end_of_data;
        std::int32_t buffer_size;
        std::optional<std::int32_t> wanted;  // nothing: unchanged, counter not rewritten
    };
    constexpr std::int32_t big = 524'288;
    // Moves stop at 0 and at buffer_size - 1: 524,032 + 256 is 524,288, one too far, and gives
    // 524,287. The end of data does not limit a forward move. The single steps give no value at a
    // bound, while back_256 at 0 still gives 0 and so rewrites the counter. The 32,768 rows show
    // that the bound comes from the argument: 24,576 + 8,192 gives 32,767.
    const std::vector<Case> cases{
        {Move::back_256, 100, 0, big, 0},
        {Move::back_256, 256, 0, big, 0},
        {Move::back_256, 257, 0, big, 1},
        {Move::back_256, 0, 0, big, 0},
        {Move::forward_256, 0, 0, big, 256},  // beyond the end of the data
        {Move::forward_256, 524'031, 0, big, 524'287},
        {Move::forward_256, 524'032, 0, big, 524'287},
        {Move::forward_256, 524'100, 0, big, 524'287},
        {Move::forward_256, 524'287, 0, big, 524'287},
        {Move::back_1, 0, 0, big, std::nullopt},
        {Move::back_1, 1, 0, big, 0},
        {Move::forward_1, 524'287, 0, big, std::nullopt},
        {Move::forward_1, 524'286, 0, big, 524'287},
        {Move::back_8192, 8191, 0, big, 0},
        {Move::back_8192, 8192, 0, big, 0},
        {Move::back_8192, 8193, 0, big, 1},
        {Move::forward_8192, 0, 0, big, 8192},
        {Move::forward_8192, 516'095, 0, big, 524'287},
        {Move::forward_8192, 516'096, 0, big, 524'287},
        {Move::forward_8192, 20'000, 0, 32'768, 28'192},
        {Move::forward_8192, 24'576, 0, 32'768, 32'767},
        {Move::to_start, 4000, 5000, big, 0},
        {Move::to_end, 4000, 5000, big, 4999},
        {Move::to_end, 9000, 5000, big, 4999},
        {Move::to_end, 9000, 0, big, 0},  // an empty buffer: the first byte
        {Move::to_end, 0, big, big, 524'287},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "move " << static_cast<int>(c.move) << " at "
                                        << c.position << " of " << c.buffer_size);
        // The result is an optional, so "moved to 0" and "did not move" are told apart.
        EXPECT_EQ(editor::moved_position(c.move, c.position, c.end_of_data, c.buffer_size),
                  c.wanted);
    }
}

// A marker may rest one past the last byte, as the end of a section does, but a position must name
// a byte, so only that offset is pulled back by one.
TEST(Moves, GoingToAMarkerStaysInsideTheBuffer) {
    EXPECT_EQ(editor::marker_position(0, 32'768), 0);
    EXPECT_EQ(editor::marker_position(32'767, 32'768), 32'767);
    // A paste that filled the buffer to its end left the end marker on buffer_size.
    EXPECT_EQ(editor::marker_position(32'768, 32'768), 32'767);
}

TEST(MarkerNumbers, SkipTheOtherMarkerAndWrapRound) {
    struct Case {
        std::uint16_t current;
        std::uint16_t other;
        std::uint16_t wanted;
    };
    // The numbers run from 0 to 9 and wrap, and the step over the other marker comes after the
    // wrap: from 9 with 0 taken, 9 goes to 0 and on to 1. From 8 with 9 taken, the step over 9
    // itself wraps and gives 0.
    for (const Case c : {Case{0, 1, 2}, Case{9, 0, 1}, Case{8, 9, 0}, Case{3, 7, 4}, Case{6, 7, 8},
                         Case{9, 5, 0}}) {
        EXPECT_EQ(editor::next_marker_number(c.current, c.other), c.wanted)
            << c.current << " past " << c.other;
    }
}

TEST(CommentRows, EnterAndDownGoDownUpGoesUpBothWrapOthersStay) {
    // These are scan codes, not characters.
    constexpr std::uint8_t enter = 0x1C;
    constexpr std::uint8_t down = 0x50;
    constexpr std::uint8_t up = 0x48;
    constexpr std::uint8_t esc = 0x01;
    constexpr std::uint8_t tab = 0x0F;
    constexpr std::uint8_t f1 = 0x3B;
    constexpr std::uint8_t left = 0x4B;
    EXPECT_EQ(editor::next_comment_row(0, enter), 1);
    // There are ten rows, 0 to 9, one for each marker.
    EXPECT_EQ(editor::next_comment_row(9, enter), 0);
    EXPECT_EQ(editor::next_comment_row(9, down), 0);
    EXPECT_EQ(editor::next_comment_row(4, down), 5);
    EXPECT_EQ(editor::next_comment_row(0, up), 9);
    EXPECT_EQ(editor::next_comment_row(5, up), 4);
    // Esc gives the same row as Tab or F1, so the result alone does not tell a caller that editing
    // has ended.
    for (std::uint8_t other : {esc, tab, f1, left})
        EXPECT_EQ(editor::next_comment_row(3, other), 3);
}

// Collects the pieces in the order they are handed over. The callback returns true each time,
// which asks for the next piece, so the whole range is walked.
std::vector<Piece> pieces(std::int32_t start, std::int32_t count) {
    std::vector<Piece> handed;
    editor::for_each_piece(start, count, [&](Piece piece) {
        handed.push_back(piece);
        return true;
    });
    return handed;
}

TEST(AlignedPieces, NeverExceedNorCrossAMultipleOf32768) {
    struct Case {
        std::int32_t start;
        std::int32_t count;
        std::vector<Piece> wanted;
    };
    // A piece ends at the next multiple of 32,768 or at the end of the range, whichever comes
    // first. From 1,000 the first piece is 32,768 - 1,000 = 31,768 bytes, and 8,232 of the 40,000
    // remain for the second. Two bytes at 32,767 lie on both sides of a multiple and make two
    // pieces. A count of zero or less makes none.
    const std::vector<Case> cases{
        {0, 100'000, {{0, 32'768}, {32'768, 32'768}, {65'536, 32'768}, {98'304, 1'696}}},
        {1'000, 40'000, {{1'000, 31'768}, {32'768, 8'232}}},
        {0, 70'000, {{0, 32'768}, {32'768, 32'768}, {65'536, 4'464}}},
        {100, 50, {{100, 50}}},
        {32'767, 1, {{32'767, 1}}},
        {32'767, 2, {{32'767, 1}, {32'768, 1}}},
        {0, 32'768, {{0, 32'768}}},
        {0, 32'769, {{0, 32'768}, {32'768, 1}}},
        {491'520, 32'768, {{491'520, 32'768}}},
        {524'278, 10, {{524'278, 10}}},
        {500, 0, {}},
        {500, -20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " bytes at " << c.start);
        EXPECT_EQ(pieces(c.start, c.count), c.wanted);
    }
}

TEST(AlignedPieces, StopAtTheFirstPieceThatFails) {
    int handed = 0;
    // The callback accepts the first piece and refuses the second. The range would make four
    // pieces, so a count of 2 shows that the walk ended at the refusal, and the false result
    // passes the failure on.
    const bool whole = editor::for_each_piece(0, 100'000, [&](Piece) { return ++handed < 2; });
    EXPECT_FALSE(whole);
    EXPECT_EQ(handed, 2);
    EXPECT_TRUE(editor::for_each_piece(0, 10, [](Piece) { return true; }));
}

}  // namespace
