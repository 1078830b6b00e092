// Real-mode memory: 1 MiB plus the 64 KB that FFFF:FFFF reaches above it, addressed by far
// pointers. Every byte is accessed atomically (relaxed), so the tick handler on the clock
// thread and the foreground may touch neighbouring bytes, or the same byte, without a data race.
// The accesses use the compilers' atomic builtins, on which std::atomic_ref is built: the web
// build's libc++ 14 has no atomic_ref yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "pcsim/types.h"

namespace pcsim {

class Memory {
  public:
    static constexpr std::uint32_t size_bytes = 0x10FFF0;

    Memory();

    std::uint8_t read8(std::uint32_t linear) const {
        return __atomic_load_n(&bytes_[linear], __ATOMIC_RELAXED);
    }
    void write8(std::uint32_t linear, std::uint8_t value) {
        __atomic_store_n(&bytes_[linear], value, __ATOMIC_RELAXED);
    }
    std::uint8_t read8(FarPtr at) const { return read8(at.linear()); }
    void write8(FarPtr at, std::uint8_t value) { write8(at.linear(), value); }

    // Words are little-endian, byte by byte. Inline: every timer interrupt fetches its vector.
    std::uint16_t read16(std::uint32_t linear) const {
        return static_cast<std::uint16_t>(read8(linear) | (read8(linear + 1) << 8));
    }
    void write16(std::uint32_t linear, std::uint16_t value) {
        write8(linear, static_cast<std::uint8_t>(value & 0xFF));
        write8(linear + 1, static_cast<std::uint8_t>(value >> 8));
    }
    std::uint32_t read32(std::uint32_t linear) const {
        return read16(linear) | (std::uint32_t{read16(linear + 2)} << 16);
    }
    void write32(std::uint32_t linear, std::uint32_t value) {
        write16(linear, static_cast<std::uint16_t>(value & 0xFFFF));
        write16(linear + 2, static_cast<std::uint16_t>(value >> 16));
    }
    FarPtr read_far(std::uint32_t linear) const { return {read16(linear + 2), read16(linear)}; }
    void write_far(std::uint32_t linear, FarPtr value) {
        write16(linear, value.offset);
        write16(linear + 2, value.segment);
    }

    // Bulk moves between model memory and host buffers; the range must lie inside memory.
    void copy_out(std::uint32_t linear, std::span<std::uint8_t> to) const;
    void copy_in(std::uint32_t linear, std::span<const std::uint8_t> from);
    void fill(std::uint32_t linear, std::uint32_t count, std::uint8_t value);

    static constexpr bool contains(std::uint32_t linear, std::uint32_t count) {
        return linear <= size_bytes && count <= size_bytes - linear;
    }

  private:
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// The address of byte `position` of a region that starts at `base`, formed the way the voice
// drivers step through regions larger than 64 KB: the offset wraps at 64 KB and each wrap adds
// 1000h to the segment.
constexpr FarPtr region_address(FarPtr base, std::uint32_t position) {
    const std::uint32_t sum = std::uint32_t{base.offset} + position;
    return {static_cast<std::uint16_t>(base.segment + (sum >> 16) * 0x1000u),
            static_cast<std::uint16_t>(sum & 0xFFFFu)};
}

// The position of `at` in the region that starts at `base` (the inverse of region_address).
constexpr std::uint32_t region_position(FarPtr base, FarPtr at) {
    const std::uint32_t blocks = static_cast<std::uint16_t>(at.segment - base.segment) / 0x1000u;
    return blocks * 0x10000u + at.offset - base.offset;
}

}  // namespace pcsim
