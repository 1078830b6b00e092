// Region addressing shared by the voice drivers: stepping a position's far address one byte at
// a time, and the size limits of one transfer between a region and a file.
#pragma once

#include <cstdint>

#include "pcsim/memory.h"
#include "pcsim/types.h"

namespace drivers {

// The segment step of a region address when its offset passes from FFFFh to 0000h.
constexpr std::uint16_t region_segment_step = 0x1000;

// The address of the byte after `at`, formed as every position of a region is formed.
constexpr pcsim::FarPtr next_byte(pcsim::FarPtr at) {
    const auto offset = static_cast<std::uint16_t>(at.offset + 1);
    const auto segment =
        offset == 0 ? static_cast<std::uint16_t>(at.segment + region_segment_step) : at.segment;
    return {segment, offset};
}

// The position after `at` in the region [base, end): back to its first byte at its end.
constexpr pcsim::FarPtr next_in_region(pcsim::FarPtr at, pcsim::FarPtr base, pcsim::FarPtr end) {
    const pcsim::FarPtr next = next_byte(at);
    return next == end ? base : next;
}

// The address `count` bytes after `at` in a region of `size` bytes at `base`, back to its first
// byte when that reaches the region's end (a transfer never goes past it).
constexpr pcsim::FarPtr advance_in_region(pcsim::FarPtr at, pcsim::FarPtr base, std::uint32_t size,
                                          std::uint32_t count) {
    const std::uint32_t after = pcsim::region_position(base, at) + count;
    return after == size ? base : pcsim::region_address(base, after);
}

// A chunk bound that does not limit: larger than any other bound.
constexpr std::uint32_t no_bound = 0xFFFF'FFFF;

// One DOS transfer never crosses a 64 KB boundary of the address.
constexpr std::uint32_t bytes_to_64k_boundary(pcsim::FarPtr at) {
    return 0x1'0000u - at.offset;
}

// DOS counts are 16-bit, so 65,536 cannot be asked for; 65,535 would leave a one-byte tail, so
// both become FE00h, the largest whole number of 512-byte sectors below 64 KB.
constexpr std::uint32_t largest_whole_transfer = 0xFE00;

// The size of one transfer for a chunk that the bounds allow (never more than 65,536).
constexpr std::uint32_t transfer_size(std::uint32_t chunk) {
    return chunk >= 0xFFFF ? largest_whole_transfer : chunk;
}

}  // namespace drivers
