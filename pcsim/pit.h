// Channel 0 of the 8253/8254 interval timer as far as the PC uses it: the control port 43h and
// the data port 40h with low-then-high byte latching. The rate of IRQ 0 follows the divisor.
#pragma once

#include <cstdint>

namespace pcsim {

class Pit {
  public:
    // The divisor the BIOS programs at boot: 0, which the counter takes as 65,536 (18.2 Hz).
    static constexpr std::uint32_t standard_divisor = 65'536;

    // Port 43h. A control byte for channel 0 sets its access and mode and restarts the
    // low/high byte sequence; bytes for the other channels are accepted and change nothing here.
    void write_control(std::uint8_t value);
    // Port 40h. Returns true when the write completed a count, which restarts the period.
    bool write_counter0(std::uint8_t value);

    // Counts are 16-bit, and a count of 0 is the largest one the counter can run: 65,536.
    std::uint32_t divisor() const { return divisor_; }
    std::uint8_t mode() const { return mode_; }

  private:
    enum class Access : std::uint8_t { latch = 0, low_only = 1, high_only = 2, low_then_high = 3 };

    bool load(std::uint16_t count);

    Access access_ = Access::low_then_high;
    std::uint8_t mode_ = 2;
    bool expect_high_ = false;
    std::uint8_t low_byte_ = 0;
    std::uint32_t divisor_ = standard_divisor;
};

}  // namespace pcsim
