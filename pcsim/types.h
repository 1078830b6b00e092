// Basic types of the PC model: model time in timer input clocks and real-mode far addresses.
#pragma once

#include <cstdint>

namespace pcsim {

// Model time, counted in input clocks of the interval timer since the machine was built.
using Clocks = std::uint64_t;

// The 8253/8254 is fed by a 1.193182 MHz clock on every PC; all model time is counted in it,
// so that sound and sampling are exact whatever the host's scheduling does.
constexpr Clocks timer_input_hz = 1'193'182;

constexpr Clocks clocks_from_ms(std::uint64_t ms) {
    return ms * timer_input_hz / 1000;
}

// Whole seconds first: the product of a day's clocks and 10^9 would not fit in 64 bits (it
// overflows after about 4.3 hours), and a resident program runs for weeks.
constexpr std::uint64_t nanoseconds_from_clocks(Clocks clocks) {
    constexpr std::uint64_t per_second = 1'000'000'000;
    return clocks / timer_input_hz * per_second +
           clocks % timer_input_hz * per_second / timer_input_hz;
}

// A real-mode address: 16-bit segment and offset; the linear address is segment * 16 + offset.
struct FarPtr {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;

    constexpr std::uint32_t linear() const { return (std::uint32_t{segment} << 4) + offset; }
    constexpr bool is_null() const { return segment == 0 && offset == 0; }
    // One 32-bit word, segment in the high half: comparing two of them compares segment first,
    // then offset, as the drivers compare their region addresses.
    constexpr std::uint32_t packed() const { return (std::uint32_t{segment} << 16) | offset; }
    static constexpr FarPtr unpack(std::uint32_t word) {
        return {static_cast<std::uint16_t>(word >> 16), static_cast<std::uint16_t>(word & 0xFFFFu)};
    }
    friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

}  // namespace pcsim
