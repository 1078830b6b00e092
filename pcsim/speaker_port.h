// Port 61h, the system control port B: bit 0 gates timer 2 to the speaker, bit 1 is the
// speaker data line. The model passes each change of the data line, with its time, to the host.
#pragma once

#include <cstdint>
#include <string>

#include "pcsim/host_links.h"

namespace pcsim {

class SpeakerPort {
  public:
    static constexpr std::uint8_t timer2_gate = 0x01;
    static constexpr std::uint8_t speaker_data = 0x02;

    std::uint8_t read() const { return value_; }
    void write(std::uint8_t value, Clocks now) {
        const bool was_high = (value_ & speaker_data) != 0;
        value_ = value;
        const bool high = (value & speaker_data) != 0;
        if (high != was_high && listener_ != nullptr) listener_->speaker_changed(now, high);
    }
    bool data_high() const { return (value_ & speaker_data) != 0; }
    void connect(SpeakerListener* listener) { listener_ = listener; }
    // Why the speaker cannot be heard now; empty while it can (or nothing listens).
    std::string unheard() const {
        return listener_ != nullptr ? listener_->unheard() : std::string();
    }

  private:
    // Bits 4 and 5 read back as the refresh and timer 2 outputs on a real board; a fixed
    // value keeps runs deterministic.
    std::uint8_t value_ = 0x30;
    SpeakerListener* listener_ = nullptr;
};

}  // namespace pcsim
