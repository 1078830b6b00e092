// A checksum of a run of bytes (64-bit FNV-1a): the same number for the same bytes in every
// build, so that what one run of a program recorded is recognised by the next.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pcsim {

class ContentChecksum {
  public:
    void add(std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t byte : bytes) add_byte(byte);
    }
    void add(std::string_view text) {
        for (const char c : text) add_byte(static_cast<unsigned char>(c));
    }
    std::uint64_t value() const { return hash_; }

  private:
    void add_byte(std::uint8_t byte) {
        hash_ ^= byte;
        hash_ *= 0x0000'0100'0000'01B3;
    }
    std::uint64_t hash_ = 0xCBF2'9CE4'8422'2325;
};

}  // namespace pcsim
