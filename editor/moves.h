// The positioning rules as pure decisions: where each move takes the position, where going to
// a marker lands, which marker number F5 and F6 choose next, and which row of the comment
// column the comment editor goes on with after each ending key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "editor/editor_state.h"
#include "editor/key_dispatch.h"

namespace editor {

enum class Move : std::uint8_t {
    back_256,
    forward_256,
    back_1,
    forward_1,
    back_8192,
    forward_8192,
    to_start,
    to_end,
};

// The move each positioning key's command makes; nothing for the other commands.
constexpr std::optional<Move> move_of(Command command) {
    constexpr std::array<std::pair<Command, Move>, 8> moves{{
        {Command::back_256, Move::back_256},
        {Command::forward_256, Move::forward_256},
        {Command::back_1, Move::back_1},
        {Command::forward_1, Move::forward_1},
        {Command::back_8192, Move::back_8192},
        {Command::forward_8192, Move::forward_8192},
        {Command::go_to_start, Move::to_start},
        {Command::go_to_end, Move::to_end},
    }};
    for (const auto& [bound, move] : moves) {
        if (bound == command) return move;
    }
    return std::nullopt;
}

namespace move_rule {
// A step either stops at the buffer's first or last byte, or, for the single-byte steps, is
// not taken at all there (and the counter is not rewritten).
enum class AtTheBound : std::uint8_t { stop_there, stay };
struct Step {
    std::int32_t bytes;  // negative backwards
    AtTheBound at_the_bound;
};
// The steps of the moves by a count of bytes, in the order of Move.
constexpr std::array<Step, 6> steps{{
    {-256, AtTheBound::stop_there},
    {256, AtTheBound::stop_there},
    {-1, AtTheBound::stay},
    {1, AtTheBound::stay},
    {-8192, AtTheBound::stop_there},
    {8192, AtTheBound::stop_there},
}};
static_assert(steps.size() == static_cast<std::size_t>(Move::to_start),
              "one step for each move by a count of bytes, the moves to a place after them");
}  // namespace move_rule

// The position after the move, or nothing when the position stays and its counter is not
// rewritten. Moves are bounded by the buffer, not by the data. End on an empty buffer goes to 0,
// the one place that keeps the position inside the buffer.
constexpr std::optional<std::int32_t> moved_position(Move move, std::int32_t position,
                                                     std::int32_t end_of_data,
                                                     std::int32_t buffer_size) {
    using move_rule::AtTheBound;
    switch (move) {
        case Move::to_start:
            return 0;
        case Move::to_end:
            return end_of_data > 0 ? end_of_data - 1 : 0;
        default:
            break;
    }
    const move_rule::Step step = move_rule::steps[static_cast<std::size_t>(move)];
    const std::int32_t last = buffer_size - 1;
    if (step.bytes < 0 && position >= -step.bytes) return position + step.bytes;
    if (step.bytes > 0 && position + step.bytes < buffer_size) return position + step.bytes;
    if (step.at_the_bound == AtTheBound::stay) return std::nullopt;
    return step.bytes < 0 ? 0 : last;
}

// Where going to a marker puts the position. A paste that filled the buffer to its end leaves
// the end marker at buffer_size itself; the position then goes to the last byte.
constexpr std::int32_t marker_position(std::int32_t offset, std::int32_t buffer_size) {
    return offset < buffer_size ? offset : buffer_size - 1;
}

// F5 and F6: the next marker number after `current`, passing over `other`, so that the begin
// and end markers never coincide.
constexpr std::uint16_t next_marker_number(std::uint16_t current, std::uint16_t other) {
    auto next = static_cast<std::uint16_t>((current + 1) % marker_count);
    if (next == other) next = static_cast<std::uint16_t>((next + 1) % marker_count);
    return next;
}

// The comment row to edit after an edit that ended with the key of this scan code: Enter and
// Down go down, Up goes up, both wrapping round the ten rows; any other key stays.
constexpr std::uint16_t next_comment_row(std::uint16_t row, std::uint8_t scan_code) {
    constexpr auto rows = static_cast<std::uint16_t>(marker_count);
    switch (scan_code) {
        case key_code::scan_enter:
        case key_code::scan_down:
            return static_cast<std::uint16_t>((row + 1) % rows);
        case key_code::scan_up:
            return static_cast<std::uint16_t>((row + rows - 1) % rows);
        default:
            return row;
    }
}

}  // namespace editor
