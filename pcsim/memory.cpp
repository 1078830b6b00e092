// Real-mode memory of the PC model.
#include "pcsim/memory.h"

namespace pcsim {

Memory::Memory() : bytes_(new std::uint8_t[size_bytes]()) {}

std::uint16_t Memory::read16(std::uint32_t linear) const {
    return static_cast<std::uint16_t>(read8(linear) | (read8(linear + 1) << 8));
}

void Memory::write16(std::uint32_t linear, std::uint16_t value) {
    write8(linear, static_cast<std::uint8_t>(value & 0xFF));
    write8(linear + 1, static_cast<std::uint8_t>(value >> 8));
}

std::uint32_t Memory::read32(std::uint32_t linear) const {
    return read16(linear) | (std::uint32_t{read16(linear + 2)} << 16);
}

void Memory::write32(std::uint32_t linear, std::uint32_t value) {
    write16(linear, static_cast<std::uint16_t>(value & 0xFFFF));
    write16(linear + 2, static_cast<std::uint16_t>(value >> 16));
}

FarPtr Memory::read_far(std::uint32_t linear) const {
    return {read16(linear + 2), read16(linear)};
}

void Memory::write_far(std::uint32_t linear, FarPtr value) {
    write16(linear, value.offset);
    write16(linear + 2, value.segment);
}

void Memory::copy_out(std::uint32_t linear, std::span<std::uint8_t> to) const {
    for (std::size_t i = 0; i < to.size(); ++i)
        to[i] = read8(linear + static_cast<std::uint32_t>(i));
}

void Memory::copy_in(std::uint32_t linear, std::span<const std::uint8_t> from) {
    for (std::size_t i = 0; i < from.size(); ++i)
        write8(linear + static_cast<std::uint32_t>(i), from[i]);
}

void Memory::fill(std::uint32_t linear, std::uint32_t count, std::uint8_t value) {
    for (std::uint32_t i = 0; i < count; ++i) write8(linear + i, value);
}

}  // namespace pcsim
