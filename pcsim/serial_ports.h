// The modem status registers of COM1 to COM4 (UART base + 6). Bit 4 (CTS) comes from the
// digitizer wired to the port; no other line is connected.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pcsim/host_links.h"

namespace pcsim {

class SerialPorts {
  public:
    static constexpr std::array<std::uint16_t, 4> uart_bases{0x3F8, 0x2F8, 0x3E8, 0x2E8};
    static constexpr std::uint16_t modem_status_offset = 6;
    static constexpr std::uint8_t modem_status_cts = 0x10;

    // Which COM port (0 to 3) has its modem status register at `port`, if any.
    static constexpr std::optional<int> modem_status_index(std::uint16_t port) {
        for (std::size_t i = 0; i < uart_bases.size(); ++i) {
            if (port == uart_bases[i] + modem_status_offset) return static_cast<int>(i);
        }
        return std::nullopt;
    }

    void connect(int index, CtsSource* source) {
        sources_[static_cast<std::size_t>(index)] = source;
    }
    CtsSource* source(int index) const { return sources_[static_cast<std::size_t>(index)]; }

    // Why the digitizer on port `index` can no longer be read; empty while it can.
    std::string line_lost(int index) const {
        const CtsSource* source = sources_[static_cast<std::size_t>(index)];
        return source != nullptr ? source->lost() : std::string();
    }

    std::uint8_t read_modem_status(int index, Clocks now) const {
        CtsSource* source = sources_[static_cast<std::size_t>(index)];
        return source != nullptr && source->cts_at(now) ? modem_status_cts : 0;
    }

  private:
    std::array<CtsSource*, 4> sources_{};
};

}  // namespace pcsim
