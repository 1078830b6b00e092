// Linear addresses of the BIOS data area fields and fixed memory areas the model uses.
#pragma once

#include <cstdint>

#include "pcsim/types.h"

namespace pcsim::bios_data {

constexpr std::uint32_t vector_table = 0x00000;   // 256 far pointers, offset first
constexpr std::uint32_t shift_state = 0x00417;    // 0040:0017h
constexpr std::uint32_t tick_count = 0x0046C;     // 0040:006Ch, 32-bit count since midnight
constexpr std::uint32_t midnight_flag = 0x00470;  // 0040:0070h
// Ticks in a day at the standard rate: the BIOS wraps the count here and sets the flag.
constexpr std::uint32_t ticks_per_day = 0x1800B0;

constexpr FarPtr video_memory{0xB800, 0x0000};

}  // namespace pcsim::bios_data
