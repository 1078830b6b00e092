// The 8259 interrupt controller as far as IRQ 0 goes: the in-service bit that an end of
// interrupt (20h to port 20h) clears, and the mask register at port 21h.
#pragma once

#include <cstdint>

namespace pcsim {

class Pic {
  public:
    static constexpr std::uint8_t non_specific_eoi = 0x20;
    static constexpr std::uint8_t specific_eoi_irq0 = 0x60;

    bool irq0_masked() const { return (mask_ & 0x01) != 0; }
    bool irq0_in_service() const { return in_service_; }

    void acknowledge_irq0() { in_service_ = true; }
    // Port 20h: an end of interrupt ends the service of IRQ 0; other commands are ignored.
    // Returns false for an end of interrupt with nothing in service: on a PC it would end the
    // service of some other interrupt (a handler that both ends the interrupt and chains).
    [[nodiscard]] bool write_command(std::uint8_t value) {
        if (value != non_specific_eoi && value != specific_eoi_irq0) return true;
        const bool was_in_service = in_service_;
        in_service_ = false;
        return was_in_service;
    }
    void write_mask(std::uint8_t value) { mask_ = value; }
    std::uint8_t mask() const { return mask_; }

  private:
    bool in_service_ = false;
    std::uint8_t mask_ =
        0xB8;  // the usual BIOS setting: timer, keyboard, cascade and COM ports open
};

}  // namespace pcsim
