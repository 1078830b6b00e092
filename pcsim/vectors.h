// The interrupt vector table at 0000:0000 and the native handlers that its far pointers lead
// to. A handler is C++ code given an address in the model's native code segment, so vectors
// can be read, saved, set and chained exactly as DOS programs do with real code addresses.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "pcsim/bios_data.h"
#include "pcsim/memory.h"
#include "pcsim/types.h"

namespace pcsim {

// What a handler may return to its caller besides its side effects: the carry flag that an
// INT 23h handler returns with a far return.
struct InterruptFrame {
    bool carry = false;
};

using InterruptHandler = std::function<void(InterruptFrame&)>;

class Vectors {
  public:
    // Native code lives in this segment, one entry every 16 bytes.
    static constexpr std::uint16_t native_segment = 0xF000;
    static constexpr std::uint16_t native_base_offset = 0x8000;

    explicit Vectors(Memory& memory) : memory_(memory) {}

    // Inline, as are find and call: every timer interrupt goes through them.
    FarPtr get(std::uint8_t number) const { return memory_.read_far(vector_address(number)); }
    void set(std::uint8_t number, FarPtr handler) {
        memory_.write_far(vector_address(number), handler);
    }

    // Gives the handler a code address; `name` is for fault reports.
    FarPtr add_native(std::string name, InterruptHandler handler);
    bool is_native(FarPtr address) const;
    std::string name_of(FarPtr address) const;

    // Runs the code at `target` (a far call or a far jump into a handler). Returns false when
    // no native handler is there: the model cannot run arbitrary code.
    bool call(FarPtr target, InterruptFrame& frame) const {
        const Native* native = find(target);
        if (native == nullptr) return false;
        native->handler(frame);
        return true;
    }
    // An INT instruction: runs the handler that the vector holds now.
    bool interrupt(std::uint8_t number, InterruptFrame& frame) const {
        return call(get(number), frame);
    }

  private:
    struct Native {
        std::string name;
        InterruptHandler handler;
    };
    static constexpr std::uint16_t native_stride = 16;
    static constexpr std::uint32_t vector_address(std::uint8_t number) {
        return bios_data::vector_table + std::uint32_t{number} * 4;
    }
    const Native* find(FarPtr address) const {
        if (address.segment != native_segment || address.offset < native_base_offset) {
            return nullptr;
        }
        const auto relative = static_cast<std::uint16_t>(address.offset - native_base_offset);
        if (relative % native_stride != 0) return nullptr;
        const std::size_t index = relative / native_stride;
        return index < native_count_.load(std::memory_order_acquire) ? &natives_[index] : nullptr;
    }

    // Fixed storage, so that adding a handler on the foreground never moves the ones that the
    // clock thread may be running; the count publishes each new entry.
    static constexpr std::size_t max_natives = 128;

    Memory& memory_;
    std::array<Native, max_natives> natives_{};
    std::atomic<std::size_t> native_count_{0};
};

}  // namespace pcsim
