// The pieces in which the editor moves a run of buffer bytes to or from a file, or fills it:
// none larger than 32,768 bytes and none across a multiple of 32,768 in the buffer offset. As
// every multiple of 64 KB is one of those too, each piece lies within one segment of the buffer
// and is addressed by a 16-bit offset that does not wrap.
#pragma once

#include <cstdint>

namespace editor {

constexpr std::int32_t piece_bytes = 32'768;

struct Piece {
    std::int32_t start;  // buffer offset
    std::int32_t count;  // 1 to piece_bytes
    friend constexpr bool operator==(Piece, Piece) = default;
};

// Hands the run of `count` bytes from buffer offset `start` to `handle` piece by piece, in
// order; a count of 0 or less hands over nothing. `handle` returns false to stop early, and
// then so does this.
template <typename Handle>
constexpr bool for_each_piece(std::int32_t start, std::int32_t count, Handle handle) {
    const std::int32_t head = piece_bytes - start % piece_bytes;
    if (count > head) {
        if (!handle(Piece{start, head})) return false;
        start += head;
        count -= head;
    }
    while (count > piece_bytes) {
        if (!handle(Piece{start, piece_bytes})) return false;
        start += piece_bytes;
        count -= piece_bytes;
    }
    if (count > 0) return handle(Piece{start, count});
    return true;
}

}  // namespace editor
