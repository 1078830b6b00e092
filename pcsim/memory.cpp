// Real-mode memory of the PC model.
#include "pcsim/memory.h"

namespace pcsim {

// Allocates the model memory zero-filled and moves blocks one byte at a time through read8 and
// write8, so each byte is atomic but a block changed meanwhile can be copied half old, half new.
Memory::Memory() : bytes_(new std::uint8_t[size_bytes]()) {}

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
