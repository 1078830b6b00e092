// Interval timer channel 0.
#include "pcsim/pit.h"

namespace pcsim {

namespace {
// Turns the bytes written to the timer's control and data ports into a divisor: the control byte
// selects the access, which decides whether one or two data bytes make a count.
constexpr std::uint8_t channel_bits = 0xC0;
constexpr std::uint8_t access_bits = 0x30;
constexpr std::uint8_t mode_bits = 0x0E;
}  // namespace

void Pit::write_control(std::uint8_t value) {
    if ((value & channel_bits) != 0) return;
    const auto access = static_cast<Access>((value & access_bits) >> 4);
    if (access == Access::latch) return;  // a counter latch command leaves the programming alone
    access_ = access;
    mode_ = static_cast<std::uint8_t>((value & mode_bits) >> 1);
    if (mode_ >= 6) mode_ = static_cast<std::uint8_t>(mode_ - 4);  // 6 and 7 alias modes 2 and 3
    // A control byte sent between the two halves of a count discards the first half; the next data
    // byte is a low byte again.
    expect_high_ = false;
}

bool Pit::write_counter0(std::uint8_t value) {
    switch (access_) {
        case Access::low_only:
            return load(value);
        case Access::high_only:
            return load(static_cast<std::uint16_t>(value << 8));
        case Access::low_then_high:
            // The old divisor holds until the second byte: 34h then 12h returns false, then loads
            // 1234h, or 4,660.
            if (!expect_high_) {
                low_byte_ = value;
                expect_high_ = true;
                return false;
            }
            expect_high_ = false;
            return load(static_cast<std::uint16_t>(value << 8 | low_byte_));
        case Access::latch:
            break;
    }
    return false;
}

bool Pit::load(std::uint16_t count) {
    divisor_ = count == 0 ? standard_divisor : count;
    return true;
}

}  // namespace pcsim
