// The BIOS keyboard buffer and shift-state byte.
#include "pcsim/keyboard.h"

#include "pcsim/bios_data.h"
#include "pcsim/host_links.h"
#include "pcsim/memory.h"

namespace pcsim {

bool Keyboard::push_key(KeyWord key) {
    if (count_ == capacity) return false;
    // The free slot lies count_ places past the oldest key, wrapping round: with head_ 13 and
    // count_ 4 the key goes into slot 2.
    keys_[static_cast<std::size_t>((head_ + count_) % capacity)] = key;
    ++count_;
    return true;
}

std::optional<KeyWord> Keyboard::peek() const {
    if (count_ == 0) return std::nullopt;
    return keys_[static_cast<std::size_t>(head_)];
}

std::optional<KeyWord> Keyboard::pop() {
    auto key = peek();
    if (key) {
        // The old key stays in its slot; moving head_ on and lowering count_ frees it for
        // push_key.
        head_ = (head_ + 1) % capacity;
        --count_;
    }
    return key;
}

// Kept only in model memory, so a value written straight to that address shows here too.
std::uint8_t Keyboard::shift_state() const {
    return memory_.read8(bios_data::shift_state);
}

void Keyboard::set_shift_state(std::uint8_t bits) {
    memory_.write8(bios_data::shift_state, bits);
}

void Keyboard::refresh_left_shift(Clocks when) {
    if (left_shift_ == nullptr) return;
    constexpr auto bit = static_cast<std::uint8_t>(ShiftBit::left_shift);
    // Clears just bit 1: 0x06 leaves 0x04, written back as is when the key is up.
    const std::uint8_t others = shift_state() & static_cast<std::uint8_t>(~bit);
    set_shift_state(left_shift_->left_shift_down_at(when) ? others | bit : others);
}

}  // namespace pcsim
